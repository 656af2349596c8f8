// A program killed while it rewrites the program INI must leave the old or the new file,
// never a torn one. The test runs itself as a child that rewrites the INI without pause and
// kills it with SIGKILL at random moments.
#include "runtime/atomicfile.h"
#include "runtime/hooks.h"
#include "runtime/inistore.h"
#include "runtime/programini.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <csignal>
#include <cstdio>

using namespace runtime;

namespace {
const char ChildVariable[] = "VRT_INICRASH_CHILD";

// Two contents of different length (about the size of a real INI), so that any mix of
// them is seen.
QStringList content(int variant)
{
    QStringList lines;
    const int sections = variant == 0 ? 40 : 28;
    for (int s = 0; s < sections; ++s) {
        lines << QStringLiteral("[SECTION%1]").arg(s);
        for (int k = 0; k < 30; ++k)
            lines << QStringLiteral("Key%1=Variante %2 Wert %3").arg(k).arg(variant).arg(s * k);
    }
    return lines;
}

IniStore storeOf(int variant)
{
    IniStore s;
    s.loadLines(content(variant));
    return s;
}

QStringList storeLines(int variant)
{
    return storeOf(variant).toLines();
}

QByteArray bytesOf(int variant)
{
    return storeOf(variant).toBytes();
}

int childMain(const QString &iniPath)
{
    SetMessageBoxHook([](const QString &, const QString &, const QStringList &) { return 0; });
    SetProgramIniFile(iniPath);
    const QStringList variants[2] = {content(0), content(1)};
    // Start with the content the file does not hold, so that every write reaches the disk.
    int next = ProgramIniContentLines() == storeLines(0) ? 1 : 0;
    ReplaceProgramIniContent(variants[next]);
    std::fputs("WRITING\n", stdout);
    std::fflush(stdout);
    for (;;) {
        next = 1 - next;
        ReplaceProgramIniContent(variants[next]);
    }
}

QStringList tempFiles(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("*") + QLatin1String(TempFileMarker) + u'*'},
                               QDir::Files | QDir::Hidden);
}
} // namespace

class TstIniCrash : public QObject
{
    Q_OBJECT

private slots:
    void killedWriterLeavesOldOrNewFile()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString iniPath = tmp.filePath(QStringLiteral("TALVEK.INI"));
        const QByteArray expected[2] = {bytesOf(0), bytesOf(1)};
        {
            QFile f(iniPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(expected[0]);
        }
        SetProgramIniFile(iniPath);

        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator rng(seed);
        constexpr int Kills = 200;
        int torn = 0, interrupted = 0, changes = 0;
        QByteArray last = expected[0];
        for (int i = 0; i < Kills; ++i) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QLatin1String(ChildVariable), iniPath);
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
            const QDeadlineTimer deadline(10000);
            while (!child.canReadLine() && !deadline.hasExpired())
                child.waitForReadyRead(int(deadline.remainingTime()));
            QCOMPARE(child.readLine(), QByteArray("WRITING\n"));

            // The writer runs on; the delay only picks the moment of the kill.
            QThread::usleep(rng.bounded(20000));
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(10000));

            QFile f(iniPath);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray now = f.readAll();
            IniStore parsed;
            parsed.loadBytes(now);
            if ((now != expected[0] && now != expected[1]) || parsed.toBytes() != now) ++torn;
            if (now != last) ++changes;
            last = now;

            if (!tempFiles(tmp.path()).isEmpty()) ++interrupted;
            RemoveStaleIniTempFiles();
            QCOMPARE(tempFiles(tmp.path()), QStringList());
        }
        qInfo("seed %u: %d kills, %d torn files, %d kills left a temp file (removed), "
              "%d times the file changed between kills",
              seed, Kills, torn, interrupted, changes);
        QCOMPARE(torn, 0);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(ChildVariable))
        return childMain(qEnvironmentVariable(ChildVariable));
    QCoreApplication app(argc, argv);
    TstIniCrash test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_inicrash.moc"
