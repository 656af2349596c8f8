// A real desktop for system tests: Xvfb on a free display with the openbox window manager, and
// the operator's hands on it through xdotool and wmctrl.
#pragma once

#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace systest
{

class Desktop
{
public:
    ~Desktop() { stop(); }

    // Xvfb and openbox on a free display, ready when wmctrl sees the window manager; a start
    // that does not come up is ended and tried again on another display.
    bool start();
    void stop();
    QString display() const { return display_; }

    // stdout of an X client run on this display (exit status in *exitCode).
    QByteArray run(const QString &program, const QStringList &args, int *exitCode = nullptr) const;
    // The first visible window of the process whose name matches the regular expression, once
    // it is there (empty after timeoutMs).
    QString waitForWindow(qint64 pid, const QString &nameRegex, int timeoutMs = 15000) const;
    // How many visible windows of the process match.
    int windowCount(qint64 pid, const QString &nameRegex) const;
    // A left click at a point given in the window's own coordinates.
    bool click(const QString &window, QPoint at) const;
    // The window manager's close request.
    void close(const QString &window) const;

private:
    bool startOnce(int attempt);

    QTemporaryDir dir_;
    QProcess x_, wm_;
    QString display_;
};

} // namespace systest
