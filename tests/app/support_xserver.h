#pragma once
// An X server of a given screen size (Xvfb) with the openbox window manager on it, for tests
// that need a real desktop: where a window manager places, maximises and decorates windows.
// Ended with the object.
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <unistd.h>

namespace apptest
{

class XDesktop
{
public:
    // False with error() set when no display could be started.
    bool start(int width, int height)
    {
        for (int n = 200 + getpid() % 50; n < 400; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) continue;
            display_ = QStringLiteral(":%1").arg(n);
            xvfb_.start(QStringLiteral("Xvfb"),
                        {display_, QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("%1x%2x24").arg(width).arg(height),
                         QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!xvfb_.waitForStarted(5000)) break;
            if (waitFor([n] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)); }))
                break;
            xvfb_.kill();
            xvfb_.waitForFinished();
        }
        if (xvfb_.state() != QProcess::Running) {
            error_ = QStringLiteral("no free display for Xvfb");
            return false;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        wm_.setProcessEnvironment(env);
        wm_.start(QStringLiteral("openbox"), {});
        if (!wm_.waitForStarted(5000)) {
            error_ = QStringLiteral("openbox did not start");
            return false;
        }
        return true;
    }
    QString display() const { return display_; }
    QString error() const { return error_; }
    bool windowManagerRunning() const { return wm_.state() == QProcess::Running; }

    ~XDesktop()
    {
        for (QProcess *p : {&wm_, &xvfb_}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(3000)) {
                p->kill();
                p->waitForFinished();
            }
        }
    }

private:
    template <class F> static bool waitFor(F ready)
    {
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (ready()) return true;
            QThread::msleep(20); // nothing to wait on but the file system
        }
        return false;
    }
    QString display_, error_;
    QProcess xvfb_, wm_;
};

} // namespace apptest
