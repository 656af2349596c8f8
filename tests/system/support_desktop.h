// A real desktop for system tests: Xvfb on a free display with the openbox window manager, and
// the operator's tools on it (xdotool, wmctrl, xprop), ended with the object.
//
// A window that openbox puts on another desktop is not activated at its own request (as with
// focus-stealing prevention or a second screen): that is how activation is delayed or refused.
#pragma once

#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace systest
{

// Runs a desktop tool on `display` and returns its output, trimmed.
QByteArray RunTool(const QString &program, const QStringList &args, const QString &display,
                   int *exitCode = nullptr);

class Desktop
{
public:
    // Given: the window manager also hands the keyboard to every new tool window;
    // WindowManagerDefault: openbox as installed (a new tool window gets the keyboard only when
    // the program asks for it).
    enum class Activation { Given, OnlyByTheOperator, WindowManagerDefault };

    ~Desktop() { stop(); }

    // Xvfb and the window manager on a free display, ready for wmctrl. A start that does not
    // come up (a display taken meanwhile, a window manager that never answers) is ended and
    // tried again on another display.
    bool start(Activation activation);
    bool start() { return start(Activation::Given); }
    void stop();
    // The screen's size for the next start (1280 x 800 unless set).
    void setScreen(int width, int height)
    {
        width_ = width;
        height_ = height;
    }
    bool windowManagerRunning() const { return wm_.state() == QProcess::Running; }
    // Whether the X server and the window manager run, and what the window manager said.
    QString state();

    QString display() const { return display_; }
    // The X server goes away as in a display crash: every client loses its connection.
    bool killServer();

    // The program's main window (its caption ends with the maker's name).
    QString mainWindow(qint64 pid);
    // Windows of process `pid` that are shown and whose name matches the regular expression.
    QStringList visibleWindows(qint64 pid, const QString &name);
    // The icon name of a window (_NET_WM_ICON_NAME), empty if it has none.
    QString iconName(const QString &window);
    QString windowName(const QString &window);

    QString activeWindow();
    bool isVisible(const QString &name);
    // A key typed by the operator: it goes wherever the window manager put the keyboard.
    void key(const QString &k);
    void activate(const QString &window);
    // The window manager's close request (the close shortcut does the same).
    void close(const QString &window);

    // stdout of an X client run on this display (exit status in *exitCode).
    QByteArray run(const QString &program, const QStringList &args, int *exitCode = nullptr) const
    {
        return RunTool(program, args, display_, exitCode);
    }
    // The first visible window of the process whose name matches the regular expression, once
    // it is there (empty after timeoutMs).
    QString waitForWindow(qint64 pid, const QString &nameRegex, int timeoutMs = 15000) const;
    // How many visible windows of the process match.
    int windowCount(qint64 pid, const QString &nameRegex) const;
    // A left click at a point given in the window's own coordinates.
    bool click(const QString &window, QPoint at) const;

private:
    bool startOnce(Activation activation, int attempt);

    QTemporaryDir dir_;
    QProcess x_, wm_;
    QString display_;
    int width_ = 1280, height_ = 800;
};

} // namespace systest
