// A line used exclusively (TIOCEXCL, as a serial port program opens it) is freed by its last
// holder's end, also a SIGKILL, as a real port's last close frees it; while it is held, another
// program is refused. The openers run as a normal user: root passes TIOCEXCL.
//
// This executable is also the opener: `--hold PATH [copy]` opens PATH exclusively, prints
// "held PID" (with copy, a child keeping the same open description, as the guard's duplicate
// does, adds " copy PID") and waits to be killed; `--probe PATH` prints "opened" or
// "refused ERRNAME".
#include "support_sim.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonObject>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace simtest;

namespace
{

void say(const std::string &line)
{
    const std::string l = line + "\n";
    [[maybe_unused]] ssize_t n = ::write(1, l.data(), l.size());
}

int openLine(const char *path)
{
    return ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

int probe(const char *path)
{
    const int fd = openLine(path);
    if (fd < 0) {
        say(std::string("refused ") + strerrorname_np(errno));
        return 2;
    }
    ::close(fd);
    say("opened");
    return 0;
}

int hold(const char *path, bool copy)
{
    const int fd = openLine(path);
    if (fd < 0) {
        say(std::string("refused ") + strerrorname_np(errno));
        return 2;
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        say(std::string("TIOCEXCL failed ") + strerrorname_np(errno));
        return 3;
    }
    std::string copyPid;
    if (copy) {
        const pid_t child = ::fork(); // inherits the open description, as the guard's copy is
        if (child == 0)
            while (true)
                ::pause();
        if (child < 0) return 4;
        copyPid = " copy " + std::to_string(child);
    }
    say("held " + std::to_string(::getpid()) + copyPid);
    while (true)
        ::pause();
}

} // namespace

class TstExclusive : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SimProcess> m_sim;
    QString m_user; // empty: the test runs as a normal user itself
    pid_t m_copy = 0;

    // This executable as the opener, as the normal user.
    void startOpener(QProcess &p, const QStringList &args)
    {
        QStringList all = args;
        QString prog = QCoreApplication::applicationFilePath();
        if (!m_user.isEmpty()) {
            all = QStringList{QStringLiteral("--reuid=") + m_user,
                              QStringLiteral("--regid=") + m_user, QStringLiteral("--init-groups"),
                              QStringLiteral("--"), prog} +
                  args;
            prog = QStringLiteral("setpriv");
        }
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(prog, all);
    }

    QByteArray probeLine(const QString &link)
    {
        QProcess p;
        startOpener(p, {QStringLiteral("--probe"), link});
        if (!p.waitForFinished(10000)) return "probe did not end";
        return p.readAllStandardOutput().trimmed();
    }

    // The line's next output line from a running opener.
    static QByteArray nextLine(QProcess &p)
    {
        QDeadlineTimer deadline(10000);
        while (!p.canReadLine() && !deadline.hasExpired())
            p.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        return p.readLine().trimmed();
    }

    int clients(const QString &line)
    {
        const QJsonObject c = m_sim->status()[QStringLiteral("clients")].toObject();
        return c.contains(line) ? c[line].toInt() : -1;
    }

private slots:
    void init()
    {
        m_sim = std::make_unique<SimProcess>();
        QVERIFY(m_sim->start());
        m_user.clear();
        if (::geteuid() == 0) {
            m_user = qEnvironmentVariable("VRT_RT_OPERATOR", QStringLiteral("vrt900-operator"));
            const passwd *pw = ::getpwnam(m_user.toLocal8Bit().constData());
            QVERIFY2(pw, qPrintable(m_user + QStringLiteral(": no such user (scripts/test "
                                                            "makes it)")));
            // The station's operator may enter the run folder and owns the lines, as on a station.
            for (const QString &d : {QFileInfo(m_sim->runDir()).path(), m_sim->runDir()})
                QVERIFY(::chmod(QFile::encodeName(d).constData(), 0755) == 0);
            for (const QString &link : {m_sim->devicePath(), m_sim->panelPath()}) {
                const QString dev = QFileInfo(link).canonicalFilePath();
                QVERIFY2(::chown(QFile::encodeName(dev).constData(), pw->pw_uid, pw->pw_gid) == 0,
                         qPrintable(dev));
            }
        }
    }

    void cleanup()
    {
        if (m_copy > 0) ::kill(m_copy, SIGKILL);
        m_copy = 0;
        QVERIFY(m_sim->stop());
        m_sim.reset();
    }

    void killedHolderFreesTheLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("copy");
        QTest::newRow("device line") << QStringLiteral("messgeraet") << false;
        QTest::newRow("panel line") << QStringLiteral("bedienpanel") << false;
        QTest::newRow("device line, a copy lives on") << QStringLiteral("messgeraet") << true;
    }

    void killedHolderFreesTheLine()
    {
        QFETCH(QString, line);
        QFETCH(bool, copy);
        const QString link = m_sim->runDir() + u'/' + line;

        QProcess first;
        QStringList args{QStringLiteral("--hold"), link};
        if (copy) args << QStringLiteral("copy");
        startOpener(first, args);
        QVERIFY(first.waitForStarted(10000));
        const QByteArray held = nextLine(first);
        QVERIFY2(held.startsWith("held "), held.constData());
        if (copy) {
            QVERIFY2(held.contains(" copy "), held.constData());
            m_copy = pid_t(held.mid(held.indexOf(" copy ") + 6).toLong());
            QVERIFY(m_copy > 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(clients(line), 1, 5000);

        // A second program is refused while the first holds the line.
        QCOMPARE(probeLine(link), QByteArray("refused EBUSY"));

        first.kill();
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);

        if (copy) {
            // The copy is the same open line: still held, still refused.
            QCOMPARE(clients(line), 1);
            QCOMPARE(probeLine(link), QByteArray("refused EBUSY"));
            QCOMPARE(::kill(m_copy, SIGKILL), 0);
            m_copy = 0;
        }
        QTRY_COMPARE_WITH_TIMEOUT(clients(line), 0, 5000);
        QCOMPARE(probeLine(link), QByteArray("opened"));

        // The line still works for the next program.
        PtyClient next;
        QVERIFY(next.open(link));
        if (line == QStringLiteral("messgeraet")) {
            QCOMPARE(next.ask("A"), QByteArray("Z0 VR0 IR0 RR0 BR0 S0"));
        } else {
            QCOMPARE(m_sim->control("panel B+1"), QByteArray("ok"));
            QCOMPARE(next.readLine(), QByteArray("B+1"));
        }
    }
};

int main(int argc, char **argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--probe") return probe(argv[2]);
    if (argc >= 3 && std::string(argv[1]) == "--hold")
        return hold(argv[2], argc >= 4 && std::string(argv[3]) == "copy");
    QCoreApplication app(argc, argv);
    TstExclusive t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}

#include "tst_exclusive.moc"
