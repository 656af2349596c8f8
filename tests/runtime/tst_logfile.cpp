// The daily log: queueing rules, line format, date change, restart, torn last lines.
#include "runtime/codec1252.h"
#include "runtime/environment.h"
#include "runtime/logfile.h"
#include "runtime/programini.h"
#include "support_smallfs.h"

#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace runtime;

namespace {
QDateTime gNow;
QDateTime fakeClock() { return gNow; }

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = fromCp1252(f.readAll());
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Entry lines only: the log's own Create/Open/Closed lines are left out; the time stamp is cut off.
QStringList entries(const QString &path)
{
    QStringList out;
    for (const QString &l : readLines(path))
        if (!QRegularExpression(QStringLiteral(";LOG       ;(Create|Open|Closed) Logfile ")).match(l).hasMatch())
            out << l.mid(13);
    return out;
}
} // namespace

class TstLogfile : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    QString logDir;

private slots:
    void init()
    {
        CloseLog();
        logDir = dir.path() + QStringLiteral("/log_") + QString::number(counter++);
        QDir().mkpath(logDir);
        env().CommonAppPath = logDir;
        env().ProgramName = QStringLiteral("VRT900");
        env().Arguments.clear();
        env().COM_Logging = true;
        ProgramEnding = false;
        SetProgramIniFile(dir.path() + QStringLiteral("/TALVEK.INI"));
        ReleaseProgramIni();
        ParamWriteString(QStringLiteral("Programm"), QStringLiteral("Probe"), QStringLiteral("1"));
        gNow = QDateTime(QDate(2026, 3, 14), QTime(10, 0, 0));
        SetLogClock(&fakeClock);
    }
    void cleanup() { CloseLog(); }

    void queueRulesAndLineFormat()
    {
        LogWrite(QStringLiteral("ErrInfo"), QStringLiteral("  gleich  "));
        LogWrite(QStringLiteral("Info"), QStringLiteral("gleich")); // same text, other kind: dropped
        LogWrite(QStringLiteral("LOG"), QStringLiteral("zwei\r\nZeilen"));
        LogWrite(QStringLiteral("EINSEHRLANGERTYP"), QStringLiteral("x"));
        LogFlush();
        LogWrite(QStringLiteral("Info"), QStringLiteral("x")); // after a flush it counts again
        LogFlush();
        const QString file = logDir + QStringLiteral("/VRT900_260314.Log");
        QCOMPARE(CurrentLogFileName(), file);
        QCOMPARE(entries(file), QStringList({QStringLiteral("ErrInfo   ;gleich"),
                                             QStringLiteral("LOG       ;zwei  Zeilen"),
                                             QStringLiteral("EINSEHRLAN;x"),
                                             QStringLiteral("Info      ;x")}));
        const QStringList lines = readLines(file);
        QVERIFY(lines.first().endsWith(QStringLiteral(";LOG       ;Create Logfile ") + file + u';'));
        QVERIFY(lines.at(1).endsWith(QStringLiteral(";LOG       ;Open Logfile ") + file + u';'));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d;")).match(lines.at(2)).hasMatch());
        QVERIFY(lines.at(2).startsWith(QStringLiteral("10:00:00:000;")));
        // The daily snapshot holds the program INI as a flush writes it.
        const QStringList snap = readLines(logDir + QStringLiteral("/VRT900_Talvek_260314.ini"));
        QVERIFY(snap.contains(QStringLiteral("[PROGRAMM]")));
        QVERIFY(snap.contains(QStringLiteral("Probe=1")));
    }

    // A burst of the same text is one line; the same text again later (the same fault in the
    // next series) is a line of its own, whether or not a flush came between.
    void repeatsCollapseOnlyInABurst_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<int>("lines");
        QTest::newRow("at once") << 0 << 1;
        QTest::newRow("within the second") << 900 << 1;
        QTest::newRow("the next series") << 5000 << 2;
        QTest::newRow("an hour later") << 3600 * 1000 << 2;
    }
    void repeatsCollapseOnlyInABurst()
    {
        QFETCH(int, gapMs);
        QFETCH(int, lines);
        const QString text = QStringLiteral("Fehlerstromerkennung ausgelöst");
        LogWrite(QStringLiteral("ErrInfo"), text);
        gNow = gNow.addMSecs(gapMs);
        LogWrite(QStringLiteral("ErrInfo"), text);
        const QString file = logDir + QStringLiteral("/VRT900_260314.Log");
        QCOMPARE(entries(file).count(QStringLiteral("ErrInfo   ;") + text), lines);
    }

    void dateChangeStartsNewFileAndSnapshot()
    {
        gNow = QDateTime(QDate(2026, 3, 14), QTime(23, 59, 59));
        LogWrite(QStringLiteral("Info"), QStringLiteral("vor Mitternacht"));
        gNow = QDateTime(QDate(2026, 3, 15), QTime(0, 0, 1));
        LogWrite(QStringLiteral("Info"), QStringLiteral("nach Mitternacht"));
        const QString oldFile = logDir + QStringLiteral("/VRT900_260314.Log");
        const QString newFile = logDir + QStringLiteral("/VRT900_260315.Log");
        // The new day's file is started from the event loop, without waiting for a flush.
        QTRY_COMPARE_WITH_TIMEOUT(entries(newFile),
                                  QStringList{QStringLiteral("Info      ;nach Mitternacht")}, 10000);
        LogFlush();
        QCOMPARE(entries(oldFile), QStringList{QStringLiteral("Info      ;vor Mitternacht")});
        QVERIFY(readLines(oldFile).last().contains(QStringLiteral(";LOG       ;Closed Logfile ") + oldFile));
        QCOMPARE(entries(newFile), QStringList{QStringLiteral("Info      ;nach Mitternacht")});
        const QStringList newLines = readLines(newFile);
        QVERIFY(newLines.at(0).contains(QStringLiteral("Create Logfile ")));
        QVERIFY(newLines.at(1).contains(QStringLiteral("Open Logfile ")));
        QVERIFY(QFile::exists(logDir + QStringLiteral("/VRT900_Talvek_260315.ini")));
    }

    void restartSameDayAppends()
    {
        LogWrite(QStringLiteral("Info"), QStringLiteral("erster Lauf"));
        CloseLog();
        const QString snap = logDir + QStringLiteral("/VRT900_Talvek_260314.ini");
        // The snapshot taken by the first run is not taken again.
        QFile marker(snap);
        QVERIFY(marker.open(QIODevice::WriteOnly | QIODevice::Truncate));
        marker.write("marker");
        marker.close();
        LogWrite(QStringLiteral("Info"), QStringLiteral("zweiter Lauf"));
        CloseLog();
        const QString file = logDir + QStringLiteral("/VRT900_260314.Log");
        const QStringList lines = readLines(file);
        QCOMPARE(lines.filter(QStringLiteral("Create Logfile")).size(), 1);
        QCOMPARE(lines.filter(QStringLiteral("Open Logfile")).size(), 2);
        QCOMPARE(lines.filter(QStringLiteral("Closed Logfile")).size(), 2);
        QCOMPARE(entries(file), QStringList({QStringLiteral("Info      ;erster Lauf"),
                                             QStringLiteral("Info      ;zweiter Lauf")}));
        QFile check(snap);
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), QByteArray("marker"));
    }

    void namesWithParameterAndSwitchedOff()
    {
        env().Arguments = QStringList{QStringLiteral(" TEST ")};
        LogWrite(QStringLiteral("Info"), QStringLiteral("mit Parameter"));
        CloseLog();
        QVERIFY(QFile::exists(logDir + QStringLiteral("/VRT900_TEST_260314.Log")));
        QVERIFY(QFile::exists(logDir + QStringLiteral("/VRT900_TEST_Talvek_260314.ini")));

        const QString off = logDir + QStringLiteral("/off");
        QDir().mkpath(off);
        env().CommonAppPath = off;
        env().COM_Logging = false;
        LogWrite(QStringLiteral("Info"), QStringLiteral("nichts"));
        LogFlush();
        CloseLog();
        QVERIFY(QDir(off).entryList(QDir::Files).isEmpty());
    }

    // An entry is in the file when LogWrite returns on the UI thread; another thread's entry
    // is written as soon as the UI thread handles its events. No flush in between.
    void entriesReachTheFileWithoutFlush()
    {
        LogWrite(QStringLiteral("ErrInfo"), QStringLiteral("Grenzwertüberschreitung"));
        const QString file = logDir + QStringLiteral("/VRT900_260314.Log");
        QCOMPARE(entries(file), QStringList{QStringLiteral("ErrInfo   ;Grenzwertüberschreitung")});
        // The thread lives on while the UI thread writes its entry, as the acquisition thread
        // does: only the log's own hand-over orders the two (a standard thread's join, which
        // ThreadSanitizer sees, comes after; QThread::wait it would not see).
        std::atomic<bool> written{false};
        std::thread t([&written] {
            LogWrite(QStringLiteral("Info"), QStringLiteral("aus dem Messthread"));
            const QDeadlineTimer deadline(10000);
            while (!written.load(std::memory_order_acquire) && !deadline.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        const bool arrived = QTest::qWaitFor([&] { return entries(file).size() == 2; }, 10000);
        written.store(true, std::memory_order_release);
        t.join();
        QVERIFY(arrived);
        QCOMPARE(entries(file).last(), QStringLiteral("Info      ;aus dem Messthread"));
    }

    // A run killed inside a write left the file without CR LF at its end: the next start ends
    // that line before its Open line, so that no entry is glued to the torn one.
    void tornLastLineIsEndedByTheNextStart_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("ending");
        const QByteArray whole = "09:59:58:001;Info      ;ganze Zeile\r\n";
        QTest::newRow("torn in the text")
            << whole + toCp1252(QStringLiteral("09:59:59:123;ErrInfo   ;Grenzwertüberschre"))
            << QByteArray("\r\n");
        QTest::newRow("torn between CR and LF")
            << whole + "09:59:59:123;ErrInfo   ;Grenzwert\r" << QByteArray("\n");
        QTest::newRow("torn in the time stamp") << whole + "09:5" << QByteArray("\r\n");
        QTest::newRow("whole lines") << whole << QByteArray();
        QTest::newRow("empty file") << QByteArray() << QByteArray();
    }
    void tornLastLineIsEndedByTheNextStart()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, ending);
        const QString file = logDir + QStringLiteral("/VRT900_260314.Log");
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(before), before.size());
        }
        LogWrite(QStringLiteral("Info"), QStringLiteral("nach dem Neustart"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray now = f.readAll();
        // The start appended to the file it found (no Create line, nothing of it rewritten).
        QVERIFY(now.startsWith(before));
        const QByteArray added = now.mid(before.size());
        QVERIFY2(added.startsWith(ending), added.constData());
        const QRegularExpression rest(QStringLiteral(
            "^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d;LOG       ;Open Logfile %1;\r\n"
            "10:00:00:000;Info      ;nach dem Neustart\r\n$")
                                          .arg(QRegularExpression::escape(file)));
        const QString addedText = fromCp1252(added.mid(ending.size()));
        QVERIFY2(rest.match(addedText).hasMatch(), qPrintable(addedText));
    }

    void writesFromOtherThreadsAreKept()
    {
        constexpr int kPerThread = 200;
        // Standard threads: their join is one ThreadSanitizer sees (QThread::wait is not).
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < kPerThread; ++i)
                    LogWrite(QStringLiteral("Info"), QStringLiteral("t%1 n%2").arg(t).arg(i));
            });
        for (std::thread &th : threads)
            th.join();
        CloseLog();
        QCOMPARE(entries(logDir + QStringLiteral("/VRT900_260314.Log")).size(), 4 * kPerThread);
    }

    // The log's disk full: a line cut short is cut off again, the operator is told once, and
    // the waiting entries reach the file in their order, each once, when there is room again.
    void fullDiskKeepsLinesWhole()
    {
        smallfs::SmallFs fs(256);
        QVERIFY2(fs.error().isEmpty(), qPrintable(fs.error()));
        env().CommonAppPath = fs.path();
        QStringList told;
        SetLogTroubleHook([&told](const QString &file, bool noSpace) {
            told << file + (noSpace ? QStringLiteral(" voll") : QString());
        });
        const auto unhook = qScopeGuard([] { SetLogTroubleHook({}); });
        const QString file = fs.filePath(QStringLiteral("VRT900_260314.Log"));
        // Longer than the room left in the file's last page: its write is cut short.
        const QString longText(6000, u'a');

        LogWrite(QStringLiteral("Info"), QStringLiteral("vorher"));
        QVERIFY(fs.fill());
        LogWrite(QStringLiteral("Info"), longText);
        LogWrite(QStringLiteral("Info"), QStringLiteral("waehrend"));
        QTRY_COMPARE(told, QStringList{file + QStringLiteral(" voll")});
        QCOMPARE(entries(file), QStringList{QStringLiteral("Info      ;vorher")});
        QVERIFY(readAll(file).endsWith("\r\n"));

        fs.makeRoom();
        LogWrite(QStringLiteral("Info"), QStringLiteral("danach"));
        QCOMPARE(entries(file), (QStringList{QStringLiteral("Info      ;vorher"),
                                             QStringLiteral("Info      ;") + longText,
                                             QStringLiteral("Info      ;waehrend"),
                                             QStringLiteral("Info      ;danach")}));
        QCOMPARE(told.size(), 1);
    }

private:
    int counter = 0;
};

QTEST_MAIN(TstLogfile)
#include "tst_logfile.moc"
