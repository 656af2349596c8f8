// The high voltage goes off however the program ends: a series runs at voltage on a real
// desktop (Xvfb, openbox), the program is killed, crashes or loses its display, and the
// simulated unit must receive "X", "S0" and "B0" and stop measuring. The guard process sends
// them when the program could not; a normal end sends them once, from the program alone.
#include "support_desktop.h"
#include "support_station.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QtTest>

#include <csignal>

namespace
{

const QStringList StopCommands{QStringLiteral("X"), QStringLiteral("S0"), QStringLiteral("B0")};

// The commands the unit received at or after `sinceNs` (CLOCK_MONOTONIC), with their times.
QList<QPair<QString, qint64>> receivedSince(systest::Station &st, qint64 sinceNs)
{
    QList<QPair<QString, qint64>> out;
    for (const QJsonValue &v : st.events()) {
        const QJsonObject o = v.toObject();
        const qint64 t = qint64(o.value(QStringLiteral("t_ns")).toDouble());
        if (o.value(QStringLiteral("kind")).toString() == QStringLiteral("rx") && t >= sinceNs)
            out.append({o.value(QStringLiteral("text")).toString(), t});
    }
    return out;
}

QStringList textsOf(const QList<QPair<QString, qint64>> &commands)
{
    QStringList out;
    for (const auto &c : commands)
        out << c.first;
    return out;
}

// Every line of the station's log files.
QStringList logLines(const systest::Station &st)
{
    QStringList lines;
    QDirIterator it(st.stationDir() + QStringLiteral("/../Gemeinsame Dateien"),
                    {QStringLiteral("*.Log")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            lines += QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
    }
    return lines;
}

// True when process `pid` has a descriptor open on `device`.
bool holds(qint64 pid, const QString &device)
{
    const QString fd = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &e : QDir(fd).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        if (QFileInfo(fd + u'/' + e).symLinkTarget() == device) return true;
    return false;
}

// The stop commands at the end of `commands`: in order, each after the shutdown's pause
// (200 ms; 190 allows for the simulator's reading) behind the one before.
void stopCommandsPaused(const QList<QPair<QString, qint64>> &commands)
{
    const QStringList texts = textsOf(commands);
    QVERIFY2(texts.size() >= 3, qPrintable(texts.join(u' ')));
    QCOMPARE(texts.mid(texts.size() - 3), StopCommands);
    const qint64 x = commands.at(texts.size() - 3).second;
    const qint64 s0 = commands.at(texts.size() - 2).second;
    const qint64 b0 = commands.at(texts.size() - 1).second;
    QVERIFY2(s0 - x >= 190000000, qPrintable(QStringLiteral("S0 - X = %1 ms").arg((s0 - x) / 1e6)));
    QVERIFY2(b0 - s0 >= 190000000,
             qPrintable(QStringLiteral("B0 - S0 = %1 ms").arg((b0 - s0) / 1e6)));
}

enum class End { Kill, Segv, DisplayLost };

} // namespace

Q_DECLARE_METATYPE(End)

class TstGuardSim : public QObject
{
    Q_OBJECT

    // The program on the desktop with the simulator; its guard's pid.
    void startStation(systest::Desktop &d, systest::Station &st, qint64 *guard)
    {
        QVERIFY(d.start(systest::Desktop::Activation::Given));
        st.setProgramEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        st.setProgramEnvironment(QStringLiteral("DISPLAY"), d.display());
        QVERIFY(st.start());
        QVERIFY2(st.waitForRx(QStringLiteral("A"), 1, 15000), "start-up did not reach the unit");
        const qint64 program = st.program().processId();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return (*guard = systest::ChildPid(program, QStringLiteral("vrt900-guard"))) > 0;
            },
            10000));
    }

    // The scripted operator starts an autostart series; waits until the element is at voltage.
    void seriesAtVoltage(systest::Station &st)
    {
        QCOMPARE(st.sim().control("operator demo"), QByteArray("ok"));
        QJsonObject s;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         s = st.sim().status();
                         return s.value(QStringLiteral("measuring")).toBool() &&
                                s.value(QStringLiteral("peak_volts")).toDouble() >= 200.0;
                     },
                     120000),
                 qPrintable(QStringLiteral("no series at voltage: ") +
                            QString::fromUtf8(QJsonDocument(s).toJson(QJsonDocument::Compact))));
    }

    // The unit stops: not measuring, setpoint 0.
    void unitStopped(systest::Station &st)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!st.sim().status().value(QStringLiteral("measuring")).toBool(),
                                 10000);
        QCOMPARE(st.sim().status().value(QStringLiteral("setpoint")).toInt(), 0);
    }

private slots:
    void unexpectedEndStopsTheUnit_data()
    {
        QTest::addColumn<End>("end");
        QTest::newRow("SIGKILL") << End::Kill;
        QTest::newRow("SIGSEGV") << End::Segv;
        QTest::newRow("X server killed") << End::DisplayLost;
    }

    void unexpectedEndStopsTheUnit()
    {
        QFETCH(End, end);
        systest::Desktop d;
        systest::Station st;
        qint64 guard = 0;
        startStation(d, st, &guard);
        if (QTest::currentTestFailed()) return;
        seriesAtVoltage(st);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(st.sim().status().value(QStringLiteral("demo")).toString().left(7),
                 QStringLiteral("running"));

        const qint64 killedNs = systest::MonotonicNs();
        switch (end) {
        case End::Kill:
            ::kill(pid_t(st.program().processId()), SIGKILL);
            break;
        case End::Segv:
            ::kill(pid_t(st.program().processId()), SIGSEGV);
            break;
        case End::DisplayLost:
            QVERIFY(d.killServer());
            break;
        }
        QVERIFY(st.program().waitForFinished(20000));
        const qint64 programEndedNs = systest::MonotonicNs();
        QVERIFY2(QTest::qWaitFor([&] { return systest::ProcessEnded(guard); }, 10000),
                 "the guard did not end");
        unitStopped(st);

        // Whatever was on the way before the end, then the stop commands, once, with their
        // pauses.
        const auto after = receivedSince(st, killedNs);
        const QStringList texts = textsOf(after);
        stopCommandsPaused(after);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(texts.count(QStringLiteral("X")), 1);
        const qint64 xNs = after.at(texts.size() - 3).second;
        switch (end) {
        case End::Kill:
            QCOMPARE(st.program().exitStatus(), QProcess::CrashExit);
            qInfo("FIGURE SIGKILL -> \"X\" at the unit: %.1f ms", (xNs - killedNs) / 1e6);
            break;
        case End::Segv: {
            QCOMPARE(st.program().exitStatus(), QProcess::CrashExit);
            QCOMPARE(st.program().exitCode(), int(SIGSEGV));
            const QStringList crash = logLines(st).filter(QStringLiteral(";Absturz   ;"));
            QCOMPARE(crash.size(), 1);
            QVERIFY2(crash.first().endsWith(QStringLiteral("Signal 11 (SIGSEGV)")),
                     qPrintable(crash.first()));
            qInfo("FIGURE SIGSEGV -> \"X\" at the unit: %.1f ms", (xNs - killedNs) / 1e6);
            break;
        }
        case End::DisplayLost:
            // Qt ends the program with status 1 when its display connection breaks; the
            // program sent the stop commands itself before it went.
            QCOMPARE(st.program().exitStatus(), QProcess::NormalExit);
            QCOMPARE(st.program().exitCode(), 1);
            QVERIFY(after.last().second < programEndedNs);
            qInfo("FIGURE X server killed -> \"X\" at the unit: %.1f ms", (xNs - killedNs) / 1e6);
            break;
        }
    }

    // The operator's close: the shutdown sends the stop commands once; the guard adds nothing.
    void normalCloseSendsTheStopOnce()
    {
        systest::Desktop d;
        systest::Station st;
        qint64 guard = 0;
        startStation(d, st, &guard);
        if (QTest::currentTestFailed()) return;
        seriesAtVoltage(st);
        if (QTest::currentTestFailed()) return;

        const qint64 closedNs = systest::MonotonicNs();
        QVERIFY(st.stopProgram());
        QCOMPARE(st.program().exitStatus(), QProcess::NormalExit);
        QCOMPARE(st.program().exitCode(), 0);
        QVERIFY2(QTest::qWaitFor([&] { return systest::ProcessEnded(guard); }, 10000),
                 "the guard did not end");
        unitStopped(st);
        const QStringList texts = textsOf(receivedSince(st, closedNs));
        QCOMPARE(texts.count(QStringLiteral("X")), 1);
        QCOMPARE(texts.count(QStringLiteral("S0")), 1);
        QCOMPARE(texts.count(QStringLiteral("B0")), 1);
        QCOMPARE(texts.mid(texts.size() - 3), StopCommands);
    }

    // The guard killed on its own during a series: the program says so (the message stays) and
    // starts another that holds the port; a kill of the program then still stops the unit.
    void killedGuardIsReplaced()
    {
        systest::Desktop d;
        systest::Station st;
        qint64 guard = 0;
        startStation(d, st, &guard);
        if (QTest::currentTestFailed()) return;
        seriesAtVoltage(st);
        if (QTest::currentTestFailed()) return;
        const qint64 program = st.program().processId();
        const QString device = QFileInfo(st.sim().devicePath()).canonicalFilePath();
        QVERIFY(device.startsWith(QStringLiteral("/dev/pts/")));
        QVERIFY2(holds(guard, device), "the guard does not hold the device port");

        const QElapsedTimer sinceKill = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        ::kill(pid_t(guard), SIGKILL);
        qint64 second = 0;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         second = systest::ChildPid(program, QStringLiteral("vrt900-guard"));
                         return second > 0 && second != guard && holds(second, device);
                     },
                     10000),
                 "no new guard holding the device port");
        qInfo("FIGURE guard killed -> a new guard holds the port: %lld ms", sinceKill.elapsed());
        QVERIFY2(sinceKill.elapsed() < 1000, "kill protection was not back within a second");

        auto message = [&] {
            for (const QString &w : d.visibleWindows(program, QStringLiteral("^Meldung$")))
                if (d.iconName(w).contains(QStringLiteral("Der Schutzprozess wurde unerwartet "
                                                          "beendet und wieder gestartet.")))
                    return true;
            return false;
        };
        QVERIFY2(QTest::qWaitFor(message, 10000), "no message");
        // It stays: past three times the display time of a message that goes by itself (1 s),
        // whatever else the series says meanwhile.
        QVERIFY(!QTest::qWaitFor([&] { return !message(); }, 3000));

        const qint64 killedNs = systest::MonotonicNs();
        ::kill(pid_t(program), SIGKILL);
        QVERIFY(st.program().waitForFinished(20000));
        QVERIFY2(QTest::qWaitFor([&] { return systest::ProcessEnded(second); }, 10000),
                 "the new guard did not end");
        unitStopped(st);
        stopCommandsPaused(receivedSince(st, killedNs));
        if (QTest::currentTestFailed()) return;

        const QStringList lines = logLines(st);
        QCOMPARE(lines
                     .filter(QStringLiteral(";ErrInfo   ;Der Schutzprozess wurde unerwartet "
                                            "beendet und wieder gestartet."))
                     .size(),
                 1);
        const QStringList told = lines.filter(QStringLiteral(";Guard     ;vrt900-guard killed by "
                                                             "signal 9, started again"));
        QVERIFY2(told.size() == 1, qPrintable(lines.filter(QStringLiteral("Guard")).join(u'\n')));
    }

    // The line pulled and plugged in again: the program opens the new port, the guard holds
    // that one and stops the unit through it after a kill (the old pty is gone).
    void replugThenKillUsesTheNewPort()
    {
        systest::Desktop d;
        systest::Station st;
        qint64 guard = 0;
        startStation(d, st, &guard);
        if (QTest::currentTestFailed()) return;

        const qint64 unpluggedNs = systest::MonotonicNs();
        QCOMPARE(st.sim().control("fault unplug messgeraet 0"), QByteArray("ok"));
        // A knob turned on the panel: the program sends a command, which opens the port again
        // (a command that met the old port before its loss was noticed closes it: turn again).
        bool reopened = false;
        for (int turn = 0; turn < 15 && !reopened; ++turn) {
            QCOMPARE(st.sim().control("panel C+1"), QByteArray("ok"));
            reopened =
                QTest::qWaitFor([&] { return !receivedSince(st, unpluggedNs).isEmpty(); }, 1000);
        }
        QVERIFY2(reopened, "no command through the new port");
        // A series through the new port.
        st.sim().control("panel S");
        QVERIFY(st.waitForRx(QStringLiteral("O")));
        QTRY_VERIFY_WITH_TIMEOUT(st.sim().status().value(QStringLiteral("measuring")).toBool(),
                                 10000);

        const qint64 killedNs = systest::MonotonicNs();
        ::kill(pid_t(st.program().processId()), SIGKILL);
        QVERIFY(st.program().waitForFinished(20000));
        QVERIFY2(QTest::qWaitFor([&] { return systest::ProcessEnded(guard); }, 10000),
                 "the guard did not end");
        unitStopped(st);
        const QStringList texts = textsOf(receivedSince(st, killedNs));
        QVERIFY2(texts.size() >= 3, qPrintable(texts.join(u' ')));
        QCOMPARE(texts.mid(texts.size() - 3), StopCommands);
    }
};

QTEST_GUILESS_MAIN(TstGuardSim)
#include "tst_guard_sim.moc"
