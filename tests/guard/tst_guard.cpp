// The guard process alone, with a real parent process: this executable started again with
// --as-parent starts the real vrt900-guard through links::GuardLink, as the program does, and
// hands it a pty's slave side as its device port. The test holds the pty's master (the unit's
// side), kills the parent and reads what the guard wrote.
#include "links/guardlink.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace
{

QString guardProgram()
{
    return qEnvironmentVariable("VRT_BIN_DIR", QStringLiteral(VRT_BIN_DIR)) +
           QStringLiteral("/src/app/vrt900-guard");
}

// The parent: one command per line on stdin, one answer line each.
//   start         -> "started PID" | "failed WHY"
//   hold PATH     -> opens PATH as the device link opens its port, hands it over: "held"
//   drop          -> tells the guard, closes the port: "dropped"
//   bye           -> "bye" once the guard has ended
int runParent()
{
    links::GuardLink guard;
    int port = -1;
    std::string line;
    while (std::getline(std::cin, line)) {
        QString answer;
        if (line == "start") {
            QString why;
            answer = guard.start(guardProgram(), &why)
                         ? QStringLiteral("started %1").arg(guard.pid())
                         : QStringLiteral("failed ") + why;
        } else if (line.rfind("hold ", 0) == 0) {
            port = ::open(line.substr(5).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            termios t{};
            ::tcgetattr(port, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(port, TCSANOW, &t);
            answer = port >= 0 && guard.holdPort(port) ? QStringLiteral("held")
                                                       : QStringLiteral("not held");
        } else if (line == "drop") {
            answer = guard.dropPort() ? QStringLiteral("dropped") : QStringLiteral("not dropped");
            ::close(port);
            port = -1;
        } else if (line == "bye") {
            guard.bye();
            answer = QStringLiteral("bye");
        }
        std::cout << answer.toStdString() << std::endl;
    }
    return 0;
}

// A pty: the master is the unit's side, the slave the program's device port.
struct Pty {
    int master = -1;
    int slave = -1; // kept open here too, so the master never sees a hang-up from the slave side
    QString path;
    QByteArray received;

    bool open()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
        path = QString::fromLocal8Bit(::ptsname(master));
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        return slave >= 0;
    }
    // The line pulled: the master goes.
    void closeMaster()
    {
        ::close(master);
        master = -1;
    }
    const QByteArray &read()
    {
        char buf[256];
        ssize_t n;
        while (master >= 0 && (n = ::read(master, buf, sizeof buf)) > 0)
            received.append(buf, n);
        return received;
    }
    ~Pty()
    {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
};

bool ended(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return true;
    const QByteArray s = f.readAll();
    const qsizetype close = s.lastIndexOf(')');
    return close < 0 || s.mid(close + 2, 1) == "Z";
}

// Whether the process has a descriptor open on path.
bool holds(qint64 pid, const QString &path)
{
    const QString dir = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &fd : QDir(dir).entryList(QDir::System | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget(dir + u'/' + fd) == path) return true;
    return false;
}

} // namespace

class TstGuard : public QObject
{
    Q_OBJECT

    QProcess parent;
    qint64 guardPid = 0;

    QByteArray ask(const QByteArray &command)
    {
        parent.write(command + '\n');
        if (!QTest::qWaitFor([&] { return parent.canReadLine(); }, 10000)) return {};
        return parent.readLine().trimmed();
    }

    void startParent()
    {
        parent.setProgram(QCoreApplication::applicationFilePath());
        parent.setArguments({QStringLiteral("--as-parent")});
        parent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        parent.start();
        QVERIFY(parent.waitForStarted(10000));
        const QByteArray started = ask("start");
        QVERIFY2(started.startsWith("started "), started.constData());
        guardPid = started.mid(8).toLongLong();
        QVERIFY(guardPid > 0);
        QVERIFY(!ended(guardPid));
    }

    void killParent()
    {
        parent.kill();
        QVERIFY(parent.waitForFinished(10000));
        QCOMPARE(parent.exitStatus(), QProcess::CrashExit);
    }

private slots:
    void init()
    {
        const QByteArray f(QTest::currentTestFunction());
        if (f != "startFailureIsReported" && f != "guardKilledIsNoticedAndStartedAgain")
            startParent();
    }

    void cleanup()
    {
        if (parent.state() != QProcess::NotRunning) {
            parent.kill();
            parent.waitForFinished(10000);
        }
        if (guardPid > 0 && !ended(guardPid)) ::kill(pid_t(guardPid), SIGKILL);
        guardPid = 0;
    }

    void startFailureIsReported_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("why");
        QTest::newRow("missing") << QStringLiteral("/nonexistent/vrt900-guard")
                                 << QStringLiteral(
                                        "/nonexistent/vrt900-guard: No such file or directory");
        QTest::newRow("ends without answering")
            << QStringLiteral("/bin/true") << QStringLiteral("/bin/true: ended with status 0");
    }

    // A guard that cannot be started: false and the reason, nothing left running.
    void startFailureIsReported()
    {
        QFETCH(QString, program);
        QFETCH(QString, why);
        QVERIFY(QFileInfo(program).exists() == (program == QStringLiteral("/bin/true")));
        links::GuardLink guard;
        QString reason;
        QVERIFY(!guard.start(program, &reason));
        QCOMPARE(reason, why);
        QVERIFY(!guard.running());
        QVERIFY(!guard.holdPort(0));
    }

    // A session of its own, and the terminal's Ctrl+C and hang-up do not end it.
    void ownSessionIgnoresInterruptAndHangUp()
    {
        QCOMPARE(::getsid(pid_t(guardPid)), pid_t(guardPid));
        QVERIFY(::getsid(pid_t(guardPid)) != ::getsid(pid_t(parent.processId())));
        Pty pty;
        QVERIFY(pty.open());
        QCOMPARE(ask("hold " + pty.path.toLocal8Bit()), QByteArray("held"));
        ::kill(pid_t(guardPid), SIGINT);
        ::kill(pid_t(guardPid), SIGHUP);
        killParent();
        QVERIFY2(QTest::qWaitFor([&] { return pty.read() == "X;S0;B0;"; }, 10000),
                 pty.received.constData());
        QTRY_VERIFY_WITH_TIMEOUT(ended(guardPid), 10000);
    }

    void parentsEnd_data()
    {
        QTest::addColumn<QByteArrayList>("steps");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("no port opened, killed") << QByteArrayList{} << QByteArray();
        QTest::newRow("port held, killed") << QByteArrayList{"hold"} << QByteArray("X;S0;B0;");
        QTest::newRow("port held, dropped, killed")
            << QByteArrayList{"hold", "drop"} << QByteArray();
        QTest::newRow("port held, goodbye") << QByteArrayList{"hold", "bye"} << QByteArray();
        QTest::newRow("port dropped and held again, killed")
            << QByteArrayList{"hold", "drop", "hold"} << QByteArray("X;S0;B0;");
    }

    // What the guard writes on the port when the parent ends, and that it ends then too.
    void parentsEnd()
    {
        QFETCH(QByteArrayList, steps);
        QFETCH(QByteArray, written);
        Pty pty;
        QVERIFY(pty.open());
        for (const QByteArray &step : steps) {
            const QByteArray answer = ask(step == "hold" ? "hold " + pty.path.toLocal8Bit() : step);
            QCOMPARE(answer, step == "hold"   ? QByteArray("held")
                             : step == "drop" ? QByteArray("dropped")
                                              : step);
            // The guard holds a duplicate of the port from the hand-over (the descriptor in
            // flight counts as held); after the drop has returned it holds none.
            if (step == "hold") QTRY_VERIFY(holds(guardPid, pty.path));
            if (step == "drop") QVERIFY(!holds(guardPid, pty.path));
        }
        if (!steps.contains("bye")) killParent();
        // Once the guard has ended nothing more can come.
        QTRY_VERIFY_WITH_TIMEOUT(ended(guardPid), 10000);
        QCOMPARE(pty.read(), written);
    }

    // The guard killed on its own while the program runs: its end descriptor tells at once,
    // ended() says so once, and a new guard started in its place takes the port. A thread hands
    // the port over meanwhile, as the device link's I/O thread does.
    void guardKilledIsNoticedAndStartedAgain()
    {
        links::GuardLink guard;
        QString why;
        QVERIFY2(guard.start(guardProgram(), &why), qPrintable(why));
        const pid_t first = guard.pid();
        Pty pty;
        QVERIFY(pty.open());
        QVERIFY(guard.holdPort(pty.slave));
        QTRY_VERIFY(holds(first, pty.path));
        const int endFd = guard.endFd();
        QVERIFY(endFd >= 0);
        pollfd p{endFd, POLLIN, 0};
        QCOMPARE(::poll(&p, 1, 0), 0);
        QString how;
        QVERIFY(!guard.ended(&how));

        std::atomic<bool> stop{false};
        std::thread io([&] {
            while (!stop.load(std::memory_order_acquire)) {
                guard.holdPort(pty.slave);
                std::this_thread::sleep_for(std::chrono::milliseconds(1)); // a port's pace
            }
        });
        ::kill(first, SIGKILL);
        QCOMPARE(::poll(&p, 1, 10000), 1);
        ::close(endFd);
        QVERIFY(guard.ended(&how));
        QCOMPARE(how, QStringLiteral("killed by signal 9"));
        QVERIFY(!guard.ended(&how)); // once
        QVERIFY(!guard.running());
        QVERIFY(!guard.holdPort(pty.slave));
        QVERIFY(guard.start(guardProgram(), &why));
        const pid_t second = guard.pid();
        QVERIFY(second != first);
        // The thread's next hand-over reaches the new guard.
        QTRY_VERIFY(holds(second, pty.path));
        stop.store(true, std::memory_order_release);
        io.join();
        guard.bye();
        QVERIFY(!guard.ended(&how)); // a goodbye is no unexpected end
        QCOMPARE(guard.endFd(), -1);
        QVERIFY(ended(second));
        QCOMPARE(pty.read(), QByteArray()); // nothing written by either
    }

    // The port it holds goes away (the line pulled): the guard lets it go, takes the next port
    // it is given and stops the unit through that one.
    void portGoneThenNewPort()
    {
        Pty old, next;
        QVERIFY(old.open());
        QVERIFY(next.open());
        QCOMPARE(ask("hold " + old.path.toLocal8Bit()), QByteArray("held"));
        old.closeMaster();
        QCOMPARE(ask("hold " + next.path.toLocal8Bit()), QByteArray("held"));
        QVERIFY(!ended(guardPid));
        killParent();
        QTRY_VERIFY_WITH_TIMEOUT(ended(guardPid), 10000);
        QCOMPARE(next.read(), QByteArray("X;S0;B0;"));
    }

    // The port it holds goes away and the parent dies: the guard ends, writing nowhere.
    void portGoneThenParentDies()
    {
        Pty pty;
        QVERIFY(pty.open());
        QCOMPARE(ask("hold " + pty.path.toLocal8Bit()), QByteArray("held"));
        pty.closeMaster();
        killParent();
        QTRY_VERIFY_WITH_TIMEOUT(ended(guardPid), 10000);
    }
};

int main(int argc, char **argv)
{
    if (argc == 2 && std::string(argv[1]) == "--as-parent") return runParent();
    QCoreApplication app(argc, argv);
    TstGuard t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_guard.moc"
