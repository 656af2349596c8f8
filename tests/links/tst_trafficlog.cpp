// The device link's traffic list: stamps, the debug switch, the line cap, lines from other
// threads and the saved file.
#include "links/trafficlog.h"
#include "runtime/environment.h"
#include "runtime/formats.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

using links::TrafficLog;

// Tests of TrafficLog: the stamp format, when lines are dropped, the line cap, lines logged from
// other threads and the saved log file.
class TestTrafficLog : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Logging happens only with DebugModus on and ProgramEnding off. The comma separator fixes
        // the stamp text that the expected values compare against.
        runtime::env().DebugModus = true;
        runtime::ProgramEnding = false;
        runtime::SetDecimalSeparator(u',');
    }
    void cleanup()
    {
        // These are process-wide globals, so they are reset after each test.
        runtime::env().DebugModus = false;
        runtime::ProgramEnding = false;
    }

    void stamp_data()
    {
        QTest::addColumn<double>("ms");
        QTest::addColumn<QString>("stamp");
        // Milliseconds are written with four decimals, right-aligned in 10 characters and cut to
        // the first 10. For example, 123456789.25 becomes "123456789,2500" and is cut to
        // "123456789,".
        QTest::newRow("zero") << 0.0 << "    0,0000";
        QTest::newRow("four decimals, rounded") << 1234.56789 << " 1234,5679";
        QTest::newRow("fills the width") << 12345.5 << "12345,5000";
        QTest::newRow("longer: first 10 characters") << 123456789.25 << "123456789,";
    }

    void stamp()
    {
        QFETCH(double, ms);
        QTEST(links::TrafficStamp(ms), "stamp");
    }

    void linesCarryStampAndText()
    {
        // This sets the time zero that the stamps are measured from.
        links::TakeTrafficTimeReference();
        TrafficLog log;
        log.LogTraffic(QStringLiteral(" -> A;"));
        QCOMPARE(log.lines().size(), 1);
        static const QRegularExpression form(QStringLiteral("^ *\\d+,\\d{4} -> A;$"));
        QVERIFY2(form.match(log.lines().first()).hasMatch(), qPrintable(log.lines().first()));
        // The logged text starts right after the 10-character stamp, at index 10.
        QCOMPARE(log.lines().first().indexOf(QStringLiteral(" -> ")), 10);
    }

    void nothingWhileOffOrEnding_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::addColumn<bool>("ending");
        QTest::newRow("DebugModus off") << false << false;
        QTest::newRow("ProgramEnding") << true << true;
    }

    void nothingWhileOffOrEnding()
    {
        QFETCH(bool, debug);
        QFETCH(bool, ending);
        runtime::env().DebugModus = debug;
        runtime::ProgramEnding = ending;
        TrafficLog log;
        log.LogTraffic(QStringLiteral(" -> X;"));
        // The second line comes from another thread. processEvents gives a queued hand-over the
        // chance to run, so the empty check covers both paths.
        std::thread([&] { log.LogTraffic(QStringLiteral(" Stop HS3")); }).join();
        QCoreApplication::processEvents();
        QVERIFY(log.lines().isEmpty());
    }

    // Before each line the oldest go until at most 500 remain.
    void capKeepsNewest()
    {
        TrafficLog log;
        QSignalSpy spy(&log, &TrafficLog::lineAppended);
        for (int i = 0; i < 700; ++i)
            log.LogTraffic(QStringLiteral(" n%1").arg(i));
        // 700 lines leave MaxLines + 1 entries. With the 500-line cap that is 501, so the first
        // kept line is n199 (700 - 501).
        QCOMPARE(log.lines().size(), TrafficLog::MaxLines + 1);
        QVERIFY(log.lines().first().endsWith(QStringLiteral(" n199")));
        QVERIFY(log.lines().last().endsWith(QStringLiteral(" n699")));
        // What a mirror of the list removes adds up to the same list.
        int mirrored = 0;
        for (const auto &args : spy)
            mirrored += 1 - args.at(1).toInt();
        QCOMPARE(mirrored, log.lines().size());
    }

    // Lines from other threads join in call order, also mixed with the UI thread's lines.
    void otherThreadsKeepOrder()
    {
        TrafficLog log;
        QSemaphore logged;
        std::thread acquisition([&] {
            for (int i = 0; i < 100; ++i)
                log.LogTraffic(QStringLiteral(" t%1").arg(i));
            logged.release();
        });
        // After the semaphore, all 100 calls from the other thread have returned, yet the list is
        // still empty.
        logged.acquire(); // the thread's lines are queued, none handed over yet
        QVERIFY(log.lines().isEmpty());
        // A call on the UI thread first hands over the queued lines, so t0 to t99 come before
        // "ui".
        log.LogTraffic(QStringLiteral(" ui"));
        acquisition.join();
        QCOMPARE(log.lines().size(), 101);
        QVERIFY(log.lines().at(0).endsWith(QStringLiteral(" t0")));
        QVERIFY(log.lines().at(99).endsWith(QStringLiteral(" t99")));
        QVERIFY(log.lines().at(100).endsWith(QStringLiteral(" ui")));

        std::thread([&] { log.LogTraffic(QStringLiteral(" late")); }).join();
        // No UI-thread call follows the late line, so it arrives only through the event loop,
        // which QTRY_COMPARE runs while it waits.
        QTRY_COMPARE(log.lines().size(), 102);
        QVERIFY(log.lines().last().endsWith(QStringLiteral(" late")));
    }

    void tempFileName()
    {
        const QDateTime when(QDate(2026, 12, 3), QTime(9, 5, 7));
        // The name is day_month_year_hourminutesecond with zero padding; 9:05:07 becomes 090507.
        QCOMPARE(TrafficLog::tempFileName(when), QStringLiteral("temp/03_12_2026_090507.log"));
    }

    // "&save to File": into the working folder's temp folder (created if missing, an existing
    // "Temp" reused), Windows-1252 with CR LF; an empty list gives an empty file.
    void saveToTempFolder_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<bool>("debug");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("folder created")
            << QString() << true << QByteArray(" -> \xC4;\r\n <- Z1\r\n");
        QTest::newRow("existing Temp folder")
            << QStringLiteral("Temp") << true << QByteArray(" -> \xC4;\r\n <- Z1\r\n");
        // With DebugModus off nothing is logged, but a file is still written, and it is empty.
        QTest::newRow("DebugModus off: empty file")
            << QStringLiteral("temp") << false << QByteArray();
    }

    void saveToTempFolder()
    {
        QFETCH(QString, existing);
        QFETCH(bool, debug);
        QFETCH(QByteArray, content);
        runtime::env().DebugModus = debug;

        QTemporaryDir dir;
        const QString previous = QDir::currentPath();
        // The save goes to a folder relative to the working folder. The previous working folder is
        // restored right after saving, before any check can end the test early.
        QVERIFY(QDir::setCurrent(dir.path()));
        if (!existing.isEmpty()) QVERIFY(QDir().mkdir(existing));

        TrafficLog log;
        log.LogTraffic(QStringLiteral(" -> Ä;"));
        log.LogTraffic(QStringLiteral(" <- Z1"));
        const QString written = log.saveToTempFolder();
        QDir::setCurrent(previous);

        QVERIFY(!written.isEmpty());
        const QString folder = existing.isEmpty() ? QStringLiteral("temp") : existing;
        QCOMPARE(QFileInfo(written).dir().dirName(), folder);
        QVERIFY(QFileInfo(written).fileName().endsWith(QStringLiteral(".log")));
        QFile f(written);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray data = f.readAll();
        // Strip the stamps (10 characters at the start of each line).
        QByteArray text;
        // Splitting on LF keeps each CR on its line, so the comparison and the CR LF count both
        // check the line ends.
        for (const QByteArray &line : data.split('\n'))
            if (!line.isEmpty()) text += line.mid(10) + '\n';
        QCOMPARE(text, content);
        QCOMPARE(data.count("\r\n"), content.count("\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestTrafficLog)
#include "tst_trafficlog.moc"
