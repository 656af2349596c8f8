// The service hooks: the log fallback, wiring and unwiring, replacement while called.
#include "core/hooks.h"
#include "runtime/codec1252.h"
#include "runtime/environment.h"
#include "runtime/logfile.h"
#include "runtime/programini.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>

namespace
{

using Call = void (*)(const QString &);

// Log lines without the time stamp.
QStringList logEntries()
{
    // Reads the log file the runtime currently writes; a file that cannot be opened gives an empty
    // list, and the comparisons below then fail on an empty string instead of indexing out of
    // range.
    QFile f(runtime::CurrentLogFileName());
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList out;
    // The bytes are decoded from Windows-1252 and split on CRLF; lines containing ";LOG       ;"
    // are skipped, and mid(13) drops the first 13 characters of every other line before
    // comparison.
    for (const QString &l : runtime::fromCp1252(f.readAll()).split(QStringLiteral("\r\n")))
        if (!l.isEmpty() && !l.contains(QStringLiteral(";LOG       ;"))) out << l.mid(13);
    return out;
}

// Each wrapper gives a hook call the one signature Call, so the data table can carry any of them;
// the two MsgError wrappers fix its second argument to false and to true.
void callSendCommand(const QString &t)
{
    core::SendCommand(t);
}
void callLogTraffic(const QString &t)
{
    core::LogTraffic(t);
}
void callScopeLog(const QString &t)
{
    core::ScopeLog(t);
}
void callMsgErrorTransient(const QString &t)
{
    core::MsgError(t, false);
}
void callMsgErrorStaying(const QString &t)
{
    core::MsgError(t, true);
}

} // namespace

class TstHooks : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

    // Resets each of the four hooks; init runs it before every test, so a function wired by one
    // test cannot catch the calls of the next.
    static void unwireAll()
    {
        core::hooks::sendCommand().reset();
        core::hooks::logTraffic().reset();
        core::hooks::scopeLog().reset();
        core::hooks::msgError().reset();
    }

private slots:
    // The runtime's common path and program ini point into the temporary directory, which lives as
    // long as the test object; COM_Logging is switched on before any test writes.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        runtime::env().CommonAppPath = dir.path();
        runtime::env().ProgramName = QStringLiteral("VRT900");
        runtime::env().COM_Logging = true;
        runtime::SetProgramIniFile(dir.path() + QStringLiteral("/TALVEK.INI"));
    }
    void init() { unwireAll(); }
    // The hooks are unwired before the log is closed, and dir still exists here because it is
    // destroyed with the test object.
    void cleanupTestCase()
    {
        unwireAll();
        runtime::CloseLog();
    }

    void fallbackWritesTheLog_data()
    {
        QTest::addColumn<void *>("call");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("entry");
        // The table carries each wrapper as a void pointer; the test casts it back to Call before
        // calling it with the row's text.
        auto fn = [](Call c) { return reinterpret_cast<void *>(c); };
        QTest::newRow("SendCommand")
            << fn(callSendCommand) << QStringLiteral("IR3") << QStringLiteral("Cmd       ;IR3");
        // The leading space of " <- Z1" does not reach the entry: the expected line is "Traffic
        // ;<- Z1".
        QTest::newRow("LogTraffic")
            << fn(callLogTraffic) << QStringLiteral(" <- Z1") << QStringLiteral("Traffic   ;<- Z1");
        QTest::newRow("ScopeLog") << fn(callScopeLog) << QStringLiteral("RAW0 : 0 32768 65535")
                                  << QStringLiteral("Scope     ;RAW0 : 0 32768 65535");
        QTest::newRow("MsgError transient")
            << fn(callMsgErrorTransient) << QStringLiteral("Grenzwerteüberschreitung")
            << QStringLiteral("ErrInfo   ;Grenzwerteüberschreitung");
        QTest::newRow("MsgError staying")
            << fn(callMsgErrorStaying) << QStringLiteral("LibTiepie konnte nicht initialisiert")
            << QStringLiteral("ErrInfo   ;LibTiepie konnte nicht initialisiert");
    }
    void fallbackWritesTheLog()
    {
        QFETCH(void *, call);
        QFETCH(QString, text);
        QFETCH(QString, entry);
        reinterpret_cast<Call>(call)(text);
        runtime::LogFlush();
        // LogFlush first, so the call's line is in the file; value() on index -1 of an empty log
        // yields an empty string, which fails the comparison.
        QCOMPARE(logEntries().value(logEntries().size() - 1), entry);
    }

    // Wired, the request reaches the service and not the log; unwired, the log again.
    void wiredAndUnwired()
    {
        QStringList sent;
        QList<QPair<QString, bool>> shown;
        core::hooks::sendCommand().set([&](const QString &c) { sent << c; });
        core::hooks::msgError().set([&](const QString &t, bool stay) { shown.append({t, stay}); });
        // The line count before the wired calls; unchanged afterwards, it shows that neither call
        // also wrote the log.
        const int before = logEntries().size();
        core::SendCommand(QStringLiteral("X"));
        core::MsgError(QStringLiteral("Kommunikationsfehler"), true);
        runtime::LogFlush();
        QCOMPARE(sent, QStringList{QStringLiteral("X")});
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0], qMakePair(QStringLiteral("Kommunikationsfehler"), true));
        QCOMPARE(logEntries().size(), before);

        // set(nullptr) unwires: SendCommand falls back to the log, and the old capture list keeps
        // its single entry.
        core::hooks::sendCommand().set(nullptr);
        core::SendCommand(QStringLiteral("S0"));
        runtime::LogFlush();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(logEntries().value(logEntries().size() - 1), QStringLiteral("Cmd       ;S0"));
    }

    // A thread calling a hook while the UI thread re-wires it: every call lands in one of the
    // installed functions, none is lost and none reaches a destroyed one.
    void replacedWhileCalled()
    {
        // a and b count the calls that reached each of the two alternating functions; their sum
        // must equal every call, whichever was installed at the moment.
        std::atomic<int> a{0}, b{0};
        core::hooks::scopeLog().set([&](const QString &) { a.fetch_add(1); });
        constexpr int calls = 20000;
        std::atomic<bool> started{false};
        std::thread caller([&] {
            // started keeps the re-wiring loop from finishing before the caller thread has begun
            // calling.
            started = true;
            for (int i = 0; i < calls; ++i)
                core::ScopeLog(QStringLiteral("x"));
        });
        while (!started)
            std::this_thread::yield();
        // 200 replacements, even i installing the b counter and odd i the a counter, overlap the
        // caller's 20000 calls.
        for (int i = 0; i < 200; ++i) {
            if (i % 2)
                core::hooks::scopeLog().set([&](const QString &) { a.fetch_add(1); });
            else
                core::hooks::scopeLog().set([&](const QString &) { b.fetch_add(1); });
        }
        caller.join();
        QCOMPARE(a.load() + b.load(), calls);
    }
};

QTEST_GUILESS_MAIN(TstHooks)
#include "tst_hooks.moc"
