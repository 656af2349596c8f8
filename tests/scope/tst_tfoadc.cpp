// The oscilloscope window and its log: the debug and ending rules, the 500 + 1 lines, lines
// requested from another thread.
#include "core/hooks.h"
#include "runtime/environment.h"
#include "scope/tfoadc.h"

#include <QPlainTextEdit>
#include <QThread>
#include <QtTest>

using namespace scope;

// Each test works on a fresh window and on the global debug and ending flags.
class TstTFoADC : public QObject
{
    Q_OBJECT
    TFoADC *w = nullptr;

private slots:
    void init()
    {
        // Debug on and the program not ending: the state in which ScopeLog adds lines.
        runtime::env().DebugModus = true;
        runtime::ProgramEnding.store(false);
        w = new TFoADC;
    }
    void cleanup()
    {
        delete w;
        w = nullptr;
        // linesFromAnotherThread installs the scopeLog hook, so it is reset here and the next test
        // starts without it.
        core::hooks::scopeLog().reset();
    }

    void windowLooks()
    {
        QCOMPARE(w->windowTitle(), QStringLiteral("HS3"));
        QCOMPARE(w->Memo1->font().family(), QStringLiteral("Lucida Console"));
        QCOMPARE(w->Memo1->font().pointSize(), 8);
        QVERIFY(w->Memo1->isReadOnly());
        // AdcWindow returns the window just created.
        QCOMPARE(AdcWindow(), w);
    }

    void rules_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::addColumn<bool>("ending");
        QTest::addColumn<int>("lines");
        QTest::newRow("debug on") << true << false << 1;
        QTest::newRow("debug off") << false << false << 0;
        QTest::newRow("program ending") << true << true << 0;
    }
    // A line is added only with debug mode on and the program not ending.
    void rules()
    {
        QFETCH(bool, debug);
        QFETCH(bool, ending);
        QFETCH(int, lines);
        runtime::env().DebugModus = debug;
        runtime::ProgramEnding.store(ending);
        ScopeLog(QStringLiteral("U : 1,00 I :2,00Running N Beimmessen Y"));
        QCOMPARE(w->lineCount(), lines);
    }

    // Lines are dropped from the top before a new one is added while more than 500 are held.
    void keepsAtMost501Lines()
    {
        for (int k = 0; k < 700; ++k)
            ScopeLog(QString::number(k));
        // 700 lines in and 501 kept: the first 199 were dropped, so the log runs from 199 to 699.
        QCOMPARE(w->lineCount(), 501);
        const QStringList lines = w->lines();
        QCOMPARE(lines.size(), 501);
        QCOMPARE(lines.first(), QStringLiteral("199"));
        QCOMPARE(lines.last(), QStringLiteral("699"));
        // The editor holds the same 501 blocks, so trimming reaches the widget too.
        QCOMPARE(w->Memo1->document()->blockCount(), 501);
    }

    void emptyTextIsALine()
    {
        ScopeLog(QString());
        ScopeLog(QStringLiteral("a"));
        ScopeLog(QString());
        // Empty texts become empty lines rather than being skipped.
        QCOMPARE(w->lines(), QStringList({QString(), QStringLiteral("a"), QString()}));
    }

    // A line from the acquisition thread is added by the UI thread, in order.
    void linesFromAnotherThread()
    {
        // After InstallScopeLog, core::ScopeLog calls from the worker reach the window only once
        // the UI thread's event loop runs.
        InstallScopeLog();
        QThread *t = QThread::create([] {
            for (int k = 0; k < 50; ++k)
                core::ScopeLog(QStringLiteral("thread %1").arg(k));
        });
        t->start();
        QVERIFY(t->wait(10000));
        delete t;
        QCOMPARE(w->lineCount(), 0); // nothing added behind the UI thread's back
        // QTRY spins the event loop until all 50 queued lines have arrived, in order.
        QTRY_COMPARE_WITH_TIMEOUT(w->lineCount(), 50, 10000);
        QCOMPARE(w->lines().first(), QStringLiteral("thread 0"));
        QCOMPARE(w->lines().last(), QStringLiteral("thread 49"));
    }

    void hideKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("i") << "i" << true;
        QTest::newRow("I") << "I" << true;
        QTest::newRow("x") << "x" << false;
    }
    void hideKey()
    {
        QFETCH(QString, key);
        QFETCH(bool, hidden);
        w->show();
        // Key clicks are sent only after the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTest::keyClicks(w, key);
        QCOMPARE(!w->isVisible(), hidden);
        QCOMPARE(w->lineCount(), 0); // the key never reaches the list
    }
};

QTEST_MAIN(TstTFoADC)
#include "tst_tfoadc.moc"
