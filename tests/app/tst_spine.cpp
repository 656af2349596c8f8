// The spine: the windows, first activation before the run loop, the start-up sequence and the
// shutdown sequence, measured through the command hook as the test unit would see them.
#include "app/program.h"
#include "app/testparameters.h"
#include "chart/tfoxyt.h"
#include "core/hooks.h"
#include "core/samples.h"
#include "core/sharedstate.h"
#include "dialogs/msgwindow.h"
#include "links/tfobedienpanel.h"
#include "links/tfomessgeraet.h"
#include "runtime/environment.h"
#include "runtime/hooks.h"
#include "runtime/programini.h"
#include "runtime/startup.h"
#include "scope/tfoadc.h"
#include "settings/tfovrtsetup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
struct Sent {
    QString command;
    qint64 ms;
};
} // namespace

class TstSpine : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;
    QString base;

    void writeIni(const QByteArray &extra)
    {
        QFile f(base + QStringLiteral("/Config/TALVEK.INI"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Ports that do not exist: the start-up opens them, and the host's own serial ports
        // (COM1 is /dev/ttyS0 here) must not be touched by a test.
        f.write("[Threads]\r\nProgPriority=3\r\nProgAffinity=0\r\n[Messgeraet]\r\nPort=/nonexistent/vrt-device\r\n"
                "[Bedienpanel]\r\nPort=/nonexistent/vrt-panel\r\n" +
                extra);
    }

private slots:
    void initTestCase()
    {
        base = tmp.path() + QStringLiteral("/station/VRT");
        QDir().mkpath(base + QStringLiteral("/Config"));
        writeIni({});
        runtime::SetMessageBoxHook([](const QString &, const QString &, const QStringList &) { return 1; });
        runtime::StartupOptions o;
        o.workingDir = base;
        o.programFilePath = tmp.path() + QStringLiteral("/bin/vrtspine");
        o.arguments << QStringLiteral("TEST");
        QVERIFY(runtime::Startup(o));
        app::PrepareProcess();
    }

    void lastTestPathSplit_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("pfad");
        QTest::addColumn<QString>("header");
        QTest::newRow("folder and name") << "/daten/2026/Serie A" << "/daten/2026" << "Serie A";
        QTest::newRow("name cut to 30")
            << "/d/ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789" << "/d" << "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
        QTest::newRow("no separator") << "Serie" << "" << "";
        QTest::newRow("blanks trimmed") << "  /x/y  " << "/x" << "y";
    }
    void lastTestPathSplit()
    {
        QFETCH(QString, stored);
        QFETCH(QString, pfad);
        QFETCH(QString, header);
        runtime::ParamWriteString(QStringLiteral("Programm"), QStringLiteral("LetzterVersuchsPfad"), stored);
        runtime::ParamWriteInteger(QStringLiteral("Programm"), QStringLiteral("LetzteVersuchsNr"), 17);
        app::TFoVRT900 w;
        QCOMPARE(w.testpfad(), pfad);
        QCOMPARE(w.testheader(), header);
        QCOMPARE(w.lfdNr(), 17);
        QCOMPARE(w.windowTitle(), runtime::env().Produkinfo);
        QVERIFY(core::buffers().isAllocated());
        QCOMPARE(int(core::buffers().SampleRing[9].U.size()), core::MaxRecordLength);
    }

    // One whole program life: creation, activation, run loop, start-up sequence, shutdown.
    void lifeCycle()
    {
        QList<Sent> sent;
        QElapsedTimer clock;
        QStringList order;
        bool activatedBeforeLoop = false;

        auto record = [&](const QString &c) {
            sent.append({c, clock.elapsed()});
            if (c == QStringLiteral("A")) // the unit is connected: end the program
                QTimer::singleShot(50, [] { runtime::ProgramEnding = true; });
            return true;
        };
        app::SpineHooks hooks;
        hooks.initScope = [&] { order << QStringLiteral("initScope"); };

        clock.start();
        app::ProgramWindows w = app::CreateWindows(hooks);
        app::WireServices(w);
        // The commands are recorded where the device link would write them.
        core::hooks::sendCommand().set(record);
        w.main->hooks().shutdownCommand = record;
        QCOMPARE(w.main->objectName(), QStringLiteral("TFoVRT900"));
        const QList<QPair<QWidget *, QString>> captions = {
            {w.messgeraet, QStringLiteral("VTR900")},
            {w.bedienpanel, QStringLiteral("Bedienpanel")},
            {w.setup, QStringLiteral("Einstellungen VRT900")},
            {w.xyt, QStringLiteral("X-Y-T Darstellung")},
            {w.adc, QStringLiteral("HS3")}};
        for (const auto &[win, caption] : captions) {
            QCOMPARE(win->windowTitle(), caption);
            QVERIFY(!win->isVisible());
        }
        QVERIFY(w.msg);

        connect(w.main, &app::TFoVRT900::runLoopStarted, this, [&] {
            order << QStringLiteral("RunLoop");
            activatedBeforeLoop = w.main->firstActivationDone();
        });
        bool finished = false;
        connect(w.main, &app::TFoVRT900::shutdownFinished, this, [&] { finished = true; });
        w.main->show();
        w.main->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(finished, 15000);

        QCOMPARE(order, QStringList({QStringLiteral("initScope"), QStringLiteral("RunLoop")}));
        QVERIFY(activatedBeforeLoop);

        QStringList commands;
        for (const Sent &s : sent)
            commands << s.command;
        QCOMPARE(commands, QStringList({QStringLiteral("A"), QStringLiteral("X"), QStringLiteral("S0"),
                                        QStringLiteral("B0")}));
        // "A" after the 1000 ms start-up timer and the 500 ms wait.
        QVERIFY2(sent[0].ms >= 1500, qPrintable(QString::number(sent[0].ms)));
        for (int i = 2; i < 4; ++i) {
            const qint64 gap = sent[i].ms - sent[i - 1].ms;
            QVERIFY2(gap >= 200, qPrintable(QString::number(gap)));
        }
        // Without an acquisition thread the thread-ending loop runs exactly once.
        QCOMPARE(w.main->threadEndingPasses(), 1);
        QVERIFY(!core::buffers().isAllocated());
        QVERIFY(!w.main->isVisible());
        core::hooks::sendCommand().set({});
    }

    // The first activation arrives while the start-up sequence runs (a slow start: its timer
    // came first, and its wait processes events): the run loop starts after the sequence, which
    // still connects the unit, instead of inside it, where the sequence would never go on.
    void activationDuringStartupSequence()
    {
        QStringList order;
        auto record = [&](const QString &c) {
            order << c;
            if (c == QStringLiteral("A"))
                QTimer::singleShot(50, [] { runtime::ProgramEnding = true; });
            return true;
        };
        app::SpineHooks hooks;
        hooks.initScope = [&] { order << QStringLiteral("initScope"); };
        app::ProgramWindows w;
        hooks.openDevicePort = [&] {
            order << QStringLiteral("openDevicePort");
            // The window is shown only now, so its activation comes inside the sequence.
            w.main->show();
            w.main->activateWindow();
            w.main->TakeFirstActivationWhenIdle();
        };
        w = app::CreateWindows(hooks);
        app::WireServices(w);
        core::hooks::sendCommand().set(record);
        w.main->hooks().shutdownCommand = record;
        connect(w.main, &app::TFoVRT900::runLoopStarted, this,
                [&] { order << QStringLiteral("RunLoop"); });
        bool finished = false;
        connect(w.main, &app::TFoVRT900::shutdownFinished, this, [&] { finished = true; });
        // A run loop entered inside the sequence would hold it for ever: end the program after
        // a while, so that the fault shows as a missing "A", not as a hung test.
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, [] { runtime::ProgramEnding = true; });
        deadline.start(8000);
        QTRY_VERIFY_WITH_TIMEOUT(finished, 15000);
        QCOMPARE(order.mid(0, 2),
                 (QStringList{QStringLiteral("openDevicePort"), QStringLiteral("initScope")}));
        QCOMPARE(order.mid(2),
                 (QStringList{QStringLiteral("A"), QStringLiteral("RunLoop"), QStringLiteral("X"),
                              QStringLiteral("S0"), QStringLiteral("B0")}));
        core::hooks::sendCommand().set({});
    }

    // The window manager's close request is the close command, and the close command always
    // ends in the shutdown sequence: before the run loop (the activation never came) as inside
    // it. The run loop does not wait for an activation that never comes.
    void closeRequestStopsTheUnit_data()
    {
        QTest::addColumn<bool>("runLoop");
        QTest::newRow("never activated, before the run loop") << false;
        QTest::newRow("activation taken when idle, inside the run loop") << true;
    }
    void closeRequestStopsTheUnit()
    {
        QFETCH(bool, runLoop);
        QList<Sent> sent;
        QElapsedTimer clock;
        QStringList order;
        app::SpineHooks hooks;
        hooks.initScope = [&] { order << QStringLiteral("initScope"); };
        app::ProgramWindows w = app::CreateWindows(hooks);
        app::WireServices(w);
        auto record = [&, main = w.main](const QString &c) {
            sent.append({c, clock.elapsed()});
            if (c == QStringLiteral("A")) // connected: the operator closes the window
                QTimer::singleShot(50, main, [main] { main->close(); });
            return true;
        };
        core::hooks::sendCommand().set(record);
        w.main->hooks().shutdownCommand = record;
        connect(w.main, &app::TFoVRT900::runLoopStarted, this, [&] { order << QStringLiteral("RunLoop"); });
        bool finished = false;
        connect(w.main, &app::TFoVRT900::shutdownFinished, this, [&] { finished = true; });
        clock.start();
        // The window is not shown: no activation can come.
        if (runLoop)
            w.main->TakeFirstActivationWhenIdle();
        else
            QVERIFY(!w.main->close()); // the close request itself is declined ...
        QTRY_VERIFY_WITH_TIMEOUT(finished, 15000); // ... and the shutdown runs

        QStringList commands;
        for (const Sent &c : sent)
            commands << c.command;
        const QStringList stop{QStringLiteral("X"), QStringLiteral("S0"), QStringLiteral("B0")};
        QCOMPARE(commands, runLoop ? QStringList{QStringLiteral("A")} + stop : stop);
        for (qsizetype i = commands.size() - 2; i < commands.size(); ++i) {
            const qint64 gap = sent[i].ms - sent[i - 1].ms;
            QVERIFY2(gap >= 200, qPrintable(QString::number(gap)));
        }
        QCOMPARE(w.main->runLoopEntered(), runLoop);
        QCOMPARE(order, runLoop ? QStringList({QStringLiteral("initScope"), QStringLiteral("RunLoop")})
                                : QStringList());
        QVERIFY(w.main->shutdownStarted());
        // A late activation or start message changes nothing any more.
        QCoreApplication::postEvent(w.main, new QEvent(app::TFoVRT900::StartMessage));
        QCoreApplication::processEvents();
        QCOMPARE(sent.size(), commands.size());
        core::hooks::sendCommand().set({});
    }

    void cleanupTestCase() { runtime::Shutdown(); }
};

QTEST_MAIN(TstSpine)
#include "tst_spine.moc"
