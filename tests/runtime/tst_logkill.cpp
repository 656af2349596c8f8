// A program killed while it logs leaves the log with whole lines: every line ended by CR LF is
// an entry exactly as logged, the entries of a run follow each other without a gap, and only
// the file's last bytes may be the start of the entry being written, which the next start
// ends. The test runs itself as a child that logs without pause and kills it with SIGKILL.
#include "runtime/codec1252.h"
#include "runtime/environment.h"
#include "runtime/logfile.h"
#include "runtime/programini.h"

#include <QFileSystemWatcher>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstdio>

using namespace runtime;

namespace
{
const char ChildVariable[] = "VRT_LOGKILL_CHILD";

QDateTime fixedClock()
{
    return QDateTime(QDate(2026, 3, 14), QTime(10, 0, 0));
}

// The entries of a run: short ones and long ones (a long write is where a kill can land
// inside the line), each naming its number and length, from the run's seed.
class Entries
{
public:
    explicit Entries(quint32 seed) : rng_(seed) {}
    QString next()
    {
        const int length = rng_.bounded(2) ? rng_.bounded(100) : rng_.bounded(100000);
        return QStringLiteral("Grenzwertüberschreitung %1 %2 %3 Ende")
            .arg(count_++)
            .arg(length)
            .arg(QString(length, u'x'));
    }

private:
    QRandomGenerator rng_;
    int count_ = 0;
};

int childMain(const QString &dir, quint32 seed)
{
    env().CommonAppPath = dir;
    env().ProgramName = QStringLiteral("VRT900");
    env().COM_Logging = true;
    SetProgramIniFile(dir + QStringLiteral("/TALVEK.INI"));
    SetLogClock(&fixedClock);
    Entries entries(seed);
    LogWrite(QStringLiteral("ErrInfo"), entries.next());
    std::fputs("LOGGING\n", stdout);
    std::fflush(stdout);
    for (;;)
        LogWrite(QStringLiteral("ErrInfo"), entries.next());
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TstLogKill : public QObject
{
    Q_OBJECT

private slots:
    void killedWhileLoggingLeavesWholeLines()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString file = tmp.filePath(QStringLiteral("VRT900_260314.Log"));
        const QRegularExpression ownLine(
            QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d;LOG       ;(Create|Open) Logfile %1;$")
                .arg(QRegularExpression::escape(file)));
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator rng(seed);
        constexpr int Kills = 20;
        int tornTails = 0;
        qint64 entriesSeen = 0;
        QByteArray before;
        for (int round = 0; round < Kills; ++round) {
            const quint32 childSeed = rng.generate();
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QLatin1String(ChildVariable), tmp.path());
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {QString::number(childSeed)});
            QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
            const QDeadlineTimer deadline(10000);
            while (!child.canReadLine() && !deadline.hasExpired())
                child.waitForReadyRead(int(deadline.remainingTime()));
            QCOMPARE(child.readLine(), QByteArray("LOGGING\n"));

            // The child logs on; a number of the file's changes picks the moment of the kill.
            QFileSystemWatcher watcher({file});
            QSignalSpy changes(&watcher, &QFileSystemWatcher::fileChanged);
            const int wanted = 1 + int(rng.bounded(30));
            while (changes.size() < wanted && changes.wait(10000)) {
            }
            QCOMPARE_GE(changes.size(), wanted);
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(10000));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);

            const QByteArray now = readFile(file);
            QVERIFY(now.startsWith(before));
            QByteArray added = now.mid(before.size());
            // The torn line of the run before (if any) was ended first.
            if (!before.isEmpty() && !before.endsWith("\r\n")) {
                const QByteArray ending = before.endsWith('\r') ? "\n" : "\r\n";
                QVERIFY2(added.startsWith(ending),
                         qPrintable(QStringLiteral("round %1").arg(round)));
                added = added.mid(ending.size());
            }
            QList<QByteArray> lines = added.split('\n');
            const QByteArray tail = lines.takeLast(); // empty after a whole last line
            Entries expected(childSeed);
            int own = 0, logged = 0;
            for (const QByteArray &l : lines) {
                QVERIFY2(l.endsWith('\r'),
                         qPrintable(QStringLiteral("round %1: LF without CR").arg(round)));
                const QString line = fromCp1252(l.chopped(1));
                if (logged == 0 && ownLine.match(line).hasMatch()) {
                    ++own;
                    continue;
                }
                QCOMPARE(line, QStringLiteral("10:00:00:000;ErrInfo   ;") + expected.next());
                ++logged;
            }
            QCOMPARE(own, round == 0 ? 2 : 1); // Create (first run only) and Open
            // The child was killed while it logged: its first entry and those after it are in.
            QVERIFY(logged >= 1);
            if (!tail.isEmpty()) {
                ++tornTails;
                const QByteArray whole =
                    toCp1252(QStringLiteral("10:00:00:000;ErrInfo   ;") + expected.next()) + "\r\n";
                QVERIFY(tail.size() < whole.size());
                QVERIFY2(whole.startsWith(tail), "the torn tail is not the next entry's start");
            }
            entriesSeen += logged;
            before = now;
        }
        qInfo("seed %u: %d kills, %lld entries, %d kills landed inside an entry's write", seed,
              Kills, entriesSeen, tornTails);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(ChildVariable))
        return childMain(qEnvironmentVariable(ChildVariable),
                         argc > 1 ? quint32(std::strtoul(argv[1], nullptr, 10)) : 0);
    QCoreApplication app(argc, argv);
    TstLogKill test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logkill.moc"
