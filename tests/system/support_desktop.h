// Xvfb with the openbox window manager on a free display, and the tools that work it as an
// operator would (xdotool for keys and activation, wmctrl for close requests).
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace systest
{

// Runs a desktop tool on the display and returns its standard output.
inline QByteArray run(const QString &program, const QStringList &args, const QString &display,
                      int *exitCode = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
    }
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput().trimmed();
}

// Xvfb on a free display and openbox on it, ended with the object.
class Desktop
{
public:
    enum class Activation { Given, OnlyByTheOperator };

    ~Desktop() { stop(); }

    // Xvfb and the window manager on a free display, ready for wmctrl. A start that does not
    // come up (a display taken meanwhile, a window manager that never answers) is ended and
    // tried again on another display.
    bool start(Activation activation)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (startOnce(activation, attempt)) return true;
            stop();
        }
        return false;
    }

    void stop()
    {
        for (QProcess *p : {&wm_, &x_}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished(2000);
                }
            }
        }
    }

    bool startOnce(Activation activation, int attempt)
    {
        for (int n = 70 + int(QCoreApplication::applicationPid() % 50) + 7 * attempt; n < 220;
             ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            display_ = QStringLiteral(":%1").arg(n);
            x_.start(QStringLiteral("Xvfb"), {display_, QStringLiteral("-screen"),
                                              QStringLiteral("0"), QStringLiteral("1280x800x24"),
                                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!x_.waitForStarted(5000)) return false;
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            if (QTest::qWaitFor(
                    [&] { return QFile::exists(socket) || x_.state() == QProcess::NotRunning; },
                    10000) &&
                x_.state() == QProcess::Running)
                break;
            x_.waitForFinished(2000); // display taken meanwhile: the next one
        }
        if (x_.state() != QProcess::Running) return false;

        // The program's windows on the second desktop, which is not shown: the window manager
        // then refuses the program's own activation request.
        QByteArray rc =
            "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
            "<desktops><number>2</number></desktops>\n";
        if (activation == Activation::OnlyByTheOperator)
            rc += "<applications><application "
                  "class=\"*\"><desktop>2</desktop></application></applications>\n";
        else // a window manager that hands the keyboard to every new tool window
            rc += "<applications><application "
                  "type=\"utility\"><focus>yes</focus></application></applications>\n";
        rc += "</openbox_config>\n";
        QFile f(dir_.filePath(QStringLiteral("rc.xml")));
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(rc);
        f.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        env.insert(QStringLiteral("HOME"), dir_.path());
        wm_.setProcessEnvironment(env);
        wm_.start(QStringLiteral("openbox"), {QStringLiteral("--config-file"), f.fileName()});
        if (!wm_.waitForStarted(5000)) return false;
        return QTest::qWaitFor(
            [&] {
                int rc = -1;
                run(QStringLiteral("wmctrl"), {QStringLiteral("-m")}, display_, &rc);
                return rc == 0;
            },
            10000);
    }

    QString display() const { return display_; }

    // The X server goes away as in a display crash: every client loses its connection.
    bool killServer()
    {
        if (x_.state() != QProcess::Running) return false;
        ::kill(pid_t(x_.processId()), SIGKILL);
        return x_.waitForFinished(10000);
    }

    // The program's main window (its caption ends with the maker's name).
    QString mainWindow(qint64 pid)
    {
        QString id;
        (void)QTest::qWaitFor(
            [&] {
                const QList<QByteArray> ids =
                    run(QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--pid"),
                         QString::number(pid), QStringLiteral("--name"),
                         QStringLiteral("talvek elektronik")},
                        display_)
                        .split('\n');
                id = QString::fromLatin1(ids.value(0)).trimmed();
                return !id.isEmpty();
            },
            15000);
        return id;
    }

    QString activeWindow()
    {
        return QString::fromLatin1(
            run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}, display_));
    }
    bool isVisible(const QString &name)
    {
        return !run(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"), QStringLiteral("^") + name + QStringLiteral("$")},
                    display_)
                    .isEmpty();
    }
    // A key typed by the operator: it goes wherever the window manager put the keyboard.
    void key(const QString &k)
    {
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), k}, display_);
    }
    void activate(const QString &window)
    {
        run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), window}, display_);
    }
    // The window manager's close request (the close shortcut does the same).
    void close(const QString &window)
    {
        run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), window},
            display_);
    }

private:
    QTemporaryDir dir_;
    QProcess x_, wm_;
    QString display_;
};

} // namespace systest
