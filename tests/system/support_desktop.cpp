#include "support_desktop.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>
#include <QTest>

namespace systest
{

bool Desktop::start()
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (startOnce(attempt)) return true;
        stop();
    }
    return false;
}

void Desktop::stop()
{
    for (QProcess *p : {&wm_, &x_}) {
        if (p->state() == QProcess::NotRunning) continue;
        p->terminate();
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished(2000);
        }
    }
}

bool Desktop::startOnce(int attempt)
{
    for (int n = 120 + int(QCoreApplication::applicationPid() % 60) + 7 * attempt; n < 300; ++n) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        if (QFile::exists(socket) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            continue;
        display_ = QStringLiteral(":%1").arg(n);
        x_.start(QStringLiteral("Xvfb"), {display_, QStringLiteral("-screen"), QStringLiteral("0"),
                                          QStringLiteral("1280x800x24"),
                                          QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!x_.waitForStarted(5000)) return false;
        if (QTest::qWaitFor(
                [&] { return QFile::exists(socket) || x_.state() == QProcess::NotRunning; },
                10000) &&
            x_.state() == QProcess::Running)
            break;
        x_.waitForFinished(2000); // display taken meanwhile: the next one
    }
    if (x_.state() != QProcess::Running) return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    env.insert(QStringLiteral("HOME"), dir_.path());
    wm_.setProcessEnvironment(env);
    wm_.start(QStringLiteral("openbox"), {});
    if (!wm_.waitForStarted(5000)) return false;
    return QTest::qWaitFor(
        [&] {
            int rc = -1;
            run(QStringLiteral("wmctrl"), {QStringLiteral("-m")}, &rc);
            return rc == 0;
        },
        10000);
}

QByteArray Desktop::run(const QString &program, const QStringList &args, int *exitCode) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
    }
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput().trimmed();
}

int Desktop::windowCount(qint64 pid, const QString &nameRegex) const
{
    const QByteArray ids =
        run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"), nameRegex});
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
    return moved == 0 && clicked == 0;
}

void Desktop::close(const QString &window) const
{
    run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), window});
}

} // namespace systest
