/*
 * Starts a private X display with Xvfb and an openbox window manager, then drives and inspects
 * windows on it through the xdotool, wmctrl and xprop command-line tools. start() has to succeed
 * first: it picks a free display number, writes openbox's configuration into dir_ and keeps the
 * display in display_, which the RunTool calls here pass as DISPLAY. RunTool runs one tool with a
 * bounded wait and returns its trimmed standard output. Lookups of one window take the first id
 * xdotool prints, and the waiting ones poll with QTest::qWaitFor until an id appears or the time
 * runs out.
 */
#include "support_desktop.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <csignal>

namespace systest
{

// Gives a tool 10 s, then kills it and waits 2 s more; a crashed or killed tool reports exit code
// -1, so a caller that counts only 0 as success treats a hung tool as a failure.
QByteArray RunTool(const QString &program, const QStringList &args, const QString &display,
                   int *exitCode)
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

bool Desktop::start(Activation activation)
{
    // At most three attempts; stop() ends whatever a failed attempt left running, and the attempt
    // number moves the next display search 7 numbers further.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (startOnce(activation, attempt)) return true;
        stop();
    }
    return false;
}

void Desktop::stop()
{
    // The window manager is ended before the X server; each gets terminate, then kill if it has
    // not ended after 5 s.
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

QString Desktop::state()
{
    return QStringLiteral("openbox %1, Xvfb %2: %3")
        .arg(wm_.state() == QProcess::Running ? "running" : "ended")
        .arg(x_.state() == QProcess::Running ? "running" : "ended")
        .arg(QString::fromLocal8Bit(wm_.readAllStandardError()));
}

bool Desktop::startOnce(Activation activation, int attempt)
{
    // The search starts at 70 plus the process id modulo 50, plus 7 per attempt: pid 1234 on
    // attempt 1 starts at 70 + 34 + 7 = 111 and tries up to 219. A socket or lock file for a
    // number means that display is in use.
    for (int n = 70 + int(QCoreApplication::applicationPid() % 50) + 7 * attempt; n < 220; ++n) {
        if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
            QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            continue;
        display_ = QStringLiteral(":%1").arg(n);
        x_.start(QStringLiteral("Xvfb"), {display_, QStringLiteral("-screen"), QStringLiteral("0"),
                                          QStringLiteral("%1x%2x24").arg(width_).arg(height_),
                                          QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!x_.waitForStarted(5000)) return false;
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        // Waits up to 10 s for the server's socket or for Xvfb to end; the search stops only if
        // Xvfb is still running then.
        if (QTest::qWaitFor(
                [&] { return QFile::exists(socket) || x_.state() == QProcess::NotRunning; },
                10000) &&
            x_.state() == QProcess::Running)
            break;
        x_.waitForFinished(2000); // display taken meanwhile: the next one
    }
    // Reached with no running server when every number up to 219 was skipped or the last Xvfb
    // ended.
    if (x_.state() != QProcess::Running) return false;

    // The program's windows on the second desktop, which is not shown: the window manager
    // then refuses the program's own activation request.
    QByteArray rc =
        "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
        "<desktops><number>2</number></desktops>\n";
    // Other activation values add no applications section, leaving openbox's own focus rules.
    if (activation == Activation::OnlyByTheOperator)
        rc += "<applications><application "
              "class=\"*\"><desktop>2</desktop></application></applications>\n";
    else if (activation == Activation::Given) // the keyboard to every new tool window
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
    // Ready once `wmctrl -m` exits with 0 within 10 s, polled through RunTool on the new display.
    return QTest::qWaitFor(
        [&] {
            int rc = -1;
            RunTool(QStringLiteral("wmctrl"), {QStringLiteral("-m")}, display_, &rc);
            return rc == 0;
        },
        10000);
}

// Polls up to 15 s for a window of that process whose name matches; returns an empty string when
// none appears, otherwise the first id listed.
QString Desktop::mainWindow(qint64 pid)
{
    QString id;
    (void)QTest::qWaitFor(
        [&] {
            const QList<QByteArray> ids =
                RunTool(QStringLiteral("xdotool"),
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

QStringList Desktop::visibleWindows(qint64 pid, const QString &name)
{
    const QString out = QString::fromLatin1(
        RunTool(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"), name},
                display_));
    // Empty output gives an empty list, not one empty entry.
    return out.split(u'\n', Qt::SkipEmptyParts);
}

QString Desktop::iconName(const QString &window)
{
    // _NET_WM_ICON_NAME(UTF8_STRING) = "text"
    const QString out = QString::fromUtf8(
        RunTool(QStringLiteral("xprop"),
                {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_ICON_NAME")}, display_));
    // xprop prints the value between double quotes; everything between the first quote and the
    // closing one is taken and escaped quotes are undone, so `= "a \"b\""` yields `a "b"`. No
    // quote, as when the property is unset, gives an empty string.
    const qsizetype quote = out.indexOf(u'"');
    if (quote < 0 || !out.endsWith(u'"')) return {};
    QString text = out.mid(quote + 1, out.size() - quote - 2);
    text.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    return text;
}

QString Desktop::windowName(const QString &window)
{
    return QString::fromUtf8(
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), window}, display_));
}

QString Desktop::activeWindow()
{
    return QString::fromLatin1(
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}, display_));
}

bool Desktop::isVisible(const QString &name)
{
    // The name is anchored at both ends, so only an exact whole-name match counts, from any
    // process.
    return !RunTool(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"), QStringLiteral("^") + name + QStringLiteral("$")},
                    display_)
                .isEmpty();
}

void Desktop::key(const QString &k)
{
    RunTool(QStringLiteral("xdotool"), {QStringLiteral("key"), k}, display_);
}

void Desktop::activate(const QString &window)
{
    RunTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), window}, display_);
}

void Desktop::close(const QString &window)
{
    RunTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), window},
            display_);
}

int Desktop::windowCount(qint64 pid, const QString &nameRegex) const
{
    const QByteArray ids =
        run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"), nameRegex});
    // Ids are one per line: two ids with one newline between them count as 2, empty output as 0.
    return ids.isEmpty() ? 0 : int(ids.count('\n')) + 1;
}

QString Desktop::waitForWindow(qint64 pid, const QString &nameRegex, int timeoutMs) const
{
    QString id;
    (void)QTest::qWaitFor(
        [&] {
            id =
                QString::fromLatin1(run(QStringLiteral("xdotool"),
                                        {QStringLiteral("search"), QStringLiteral("--all"),
                                         QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                         QString::number(pid), QStringLiteral("--name"), nameRegex})
                                        .split('\n')
                                        .value(0))
                    .trimmed();
            return !id.isEmpty();
        },
        timeoutMs);
    return id;
}

bool Desktop::click(const QString &window, QPoint at) const
{
    // The pointer arrives first and the button is pressed by a second call, as a hand does it.
    int moved = -1, clicked = -1;
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(at.x()),
         QString::number(at.y())},
        &moved);
    run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")}, &clicked);
    // True only when both calls reported exit code 0.
    return moved == 0 && clicked == 0;
}

bool Desktop::killServer()
{
    // Returns false when no server runs; otherwise true once the killed process has ended within
    // 10 s.
    if (x_.state() != QProcess::Running) return false;
    ::kill(pid_t(x_.processId()), SIGKILL);
    return x_.waitForFinished(10000);
}

} // namespace systest
