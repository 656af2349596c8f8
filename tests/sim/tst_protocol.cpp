// The test unit's protocol over the real pty: command -> answer line, clamping, malformed
// commands, the end of a single measurement, trips and injected faults.
#include "support_sim.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace simtest;

// Each test gets a new simulator and a client on its device line, so settings and faults never
// carry over between tests.
class TstProtocol : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SimProcess> m_sim;
    // Opened on devicePath in init and closed in cleanup before the simulator stops.
    PtyClient m_line;

    // Items starting with "!" go to the control socket, the others are commands to the unit
    // whose answers are read and dropped.
    void prepare(const QStringList &steps)
    {
        // Steps run in order, so a fault set with "!" is in place only after the commands before
        // it. A null answer from ask fails the step.
        for (const QString &s : steps) {
            if (s.startsWith('!'))
                QCOMPARE(m_sim->control(s.mid(1).toUtf8()), QByteArray("ok"));
            else
                QVERIFY(!m_line.ask(s.toUtf8()).isNull());
        }
    }

private slots:
    // The line can be opened only once the simulator has made it, so start comes first.
    void init()
    {
        m_sim = std::make_unique<SimProcess>();
        QVERIFY(m_sim->start());
        QVERIFY(m_line.open(m_sim->devicePath()));
    }

    void cleanup()
    {
        m_line.close();
        QVERIFY(m_sim->stop());
        m_sim.reset();
    }

    // Each row runs its setup through prepare and then writes the command. Values above a
    // setting's maximum are held at it: IR 12, VR 5, RR 10, BR 5, S 1000. Malformed input answers
    // ZE4.
    void answers_data()
    {
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("answer");

        QTest::newRow("A at power-on")
            << QStringList() << QByteArray("A;") << QByteArray("Z0 VR0 IR0 RR0 BR0 S0");
        // A answers Z, the measuring state 0 or 1, then VR before IR whatever order they were set
        // in.
        QTest::newRow("A reports every setting")
            << QStringList{"IR6", "VR3", "RR4", "BR1", "S250"} << QByteArray("A;")
            << QByteArray("Z0 VR3 IR6 RR4 BR1 S250");
        QTest::newRow("A while measuring")
            << QStringList{"BR2", "O"} << QByteArray("A;") << QByteArray("Z1 VR0 IR0 RR0 BR2 S0");
        QTest::newRow("IR in range") << QStringList() << QByteArray("IR6;") << QByteArray("IR6");
        QTest::newRow("IR clamped") << QStringList() << QByteArray("IR99;") << QByteArray("IR12");
        // A number far beyond any integer type is still held at the maximum, not refused.
        QTest::newRow("IR huge") << QStringList() << QByteArray("IR99999999999999999999;")
                                 << QByteArray("IR12");
        QTest::newRow("VR clamped") << QStringList() << QByteArray("VR6;") << QByteArray("VR5");
        QTest::newRow("RR Single") << QStringList() << QByteArray("RR10;") << QByteArray("RR10");
        QTest::newRow("RR clamped") << QStringList() << QByteArray("RR11;") << QByteArray("RR10");
        QTest::newRow("BR clamped") << QStringList() << QByteArray("BR9;") << QByteArray("BR5");
        QTest::newRow("S full") << QStringList() << QByteArray("S1000;") << QByteArray("S1000");
        QTest::newRow("S clamped") << QStringList() << QByteArray("S1001;") << QByteArray("S1000");
        QTest::newRow("S zero") << QStringList{"S500"} << QByteArray("S0;") << QByteArray("S0");
        QTest::newRow("S leading zeros")
            << QStringList() << QByteArray("S0050;") << QByteArray("S50");
        // CR and LF are dropped anywhere, even inside a token: "I\rR3" still reads as IR3.
        QTest::newRow("CR LF inside ignored")
            << QStringList() << QByteArray("\r\nI\rR3\n;") << QByteArray("IR3");
        QTest::newRow("blanks around")
            << QStringList() << QByteArray(" VR2 ;") << QByteArray("VR2");
        QTest::newRow("S without value") << QStringList() << QByteArray("S;") << QByteArray("ZE4");
        QTest::newRow("IR without value")
            << QStringList() << QByteArray("IR;") << QByteArray("ZE4");
        QTest::newRow("negative index")
            << QStringList() << QByteArray("IR-1;") << QByteArray("ZE4");
        QTest::newRow("trailing letters")
            << QStringList() << QByteArray("VR3x;") << QByteArray("ZE4");
        QTest::newRow("unknown") << QStringList() << QByteArray("Q;") << QByteArray("ZE4");
        QTest::newRow("lower case") << QStringList() << QByteArray("a;") << QByteArray("ZE4");
        QTest::newRow("8-bit noise")
            << QStringList() << QByteArray("\xff\x80;") << QByteArray("ZE4");
        // With BR still at 0, O is refused with ZE0. Rows that start a measurement set BR first.
        QTest::newRow("O without element")
            << QStringList() << QByteArray("O;") << QByteArray("ZE0");
        QTest::newRow("O starts") << QStringList{"BR1"} << QByteArray("O;") << QByteArray("Z1");
        QTest::newRow("O again while measuring")
            << QStringList{"BR1", "O"} << QByteArray("O;") << QByteArray("Z1");
        QTest::newRow("X stops") << QStringList{"BR1", "O"} << QByteArray("X;") << QByteArray("Z0");
        QTest::newRow("X when idle") << QStringList() << QByteArray("X;") << QByteArray("Z0");
        // B0 stops the measurement and also resets the setpoint, so its answer carries S0.
        QTest::newRow("B0 ends remote operation")
            << QStringList{"BR1", "S300", "O"} << QByteArray("B0;") << QByteArray("Z0 S0");
        QTest::newRow("safety loop open")
            << QStringList{"BR1", "!fault safety"} << QByteArray("O;") << QByteArray("ZE1");
        QTest::newRow("fault current")
            << QStringList{"BR1", "!fault current"} << QByteArray("O;") << QByteArray("ZE2");
        QTest::newRow("communication")
            << QStringList{"BR1", "!fault comm"} << QByteArray("O;") << QByteArray("ZE4");
        QTest::newRow("variac not at zero")
            << QStringList{"BR1", "!fault variac"} << QByteArray("O;") << QByteArray("ZE6");
        // X is obeyed while a fault is set. A fault removed with !clear lets O start again.
        QTest::newRow("X under a fault")
            << QStringList{"!fault safety"} << QByteArray("X;") << QByteArray("Z0");
        QTest::newRow("cleared fault") << QStringList{"BR1", "!fault variac", "!clear"}
                                       << QByteArray("O;") << QByteArray("Z1");
    }

    void answers()
    {
        QFETCH(QStringList, setup);
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, answer);
        prepare(setup);
        // The command is written exactly as given, ";" included. This is what lets rows send CR
        // LF, blanks or bytes of 8-bit noise.
        QVERIFY(m_line.write(command));
        QCOMPARE(m_line.readLine(), answer);
        QCOMPARE(m_line.readFor(50), QByteArray()); // one answer, nothing more
    }

    void emptyCommandIsIgnored()
    {
        // Empty commands, even with CR LF between them, produce no answer. The next answer read
        // must be VR1 itself.
        QVERIFY(m_line.write(";;\r\n;"));
        QCOMPARE(m_line.ask("VR1"), QByteArray("VR1"));
    }

    void singleRateEndsWithZ0()
    {
        QCOMPARE(m_sim->control("slew 0"), QByteArray("ok"));
        // RR10 is the single-rate setting, the "RR Single" row. After Z1 the unit sends Z0 by
        // itself within 3 s, having counted one pulse.
        prepare({"BR1", "RR10", "S100"});
        QCOMPARE(m_line.ask("O"), QByteArray("Z1"));
        QCOMPARE(m_line.readLine(3000), QByteArray("Z0"));
        const QJsonObject st = m_sim->status();
        QCOMPARE(st["pulses"].toInt(), 1);
        QCOMPARE(st["measuring"].toBool(), false);
    }

    // Far more than 120 % of the current range: the unit trips by itself.
    void overcurrentTrips()
    {
        QCOMPARE(m_sim->control("slew 0"), QByteArray("ok"));
        // Maximum voltage index 5 with current range index 0 and setpoint 500. The ZE2 that
        // follows is sent without any command.
        prepare({"BR1", "VR5", "IR0", "S500"});
        QCOMPARE(m_line.ask("O"), QByteArray("Z1"));
        QCOMPARE(m_line.readLine(3000), QByteArray("ZE2"));
        QCOMPARE(m_sim->status()["measuring"].toBool(), false);
        QCOMPARE(m_line.ask("O"), QByteArray("Z1")); // a trip is not latched
    }

    void injectedErrorStopsMeasurement_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QByteArray>("report");
        QTest::newRow("safety") << QByteArray("safety") << QByteArray("ZE1");
        QTest::newRow("current") << QByteArray("current") << QByteArray("ZE2");
        QTest::newRow("comm") << QByteArray("comm") << QByteArray("ZE4");
        QTest::newRow("variac") << QByteArray("variac") << QByteArray("ZE6");
    }

    // The fault is injected only once measuring has begun. Its report arrives unasked, and the
    // simulator no longer measures.
    void injectedErrorStopsMeasurement()
    {
        QFETCH(QByteArray, fault);
        QFETCH(QByteArray, report);
        prepare({"BR1"});
        QCOMPARE(m_line.ask("O"), QByteArray("Z1"));
        QCOMPARE(m_sim->control("fault " + fault), QByteArray("ok"));
        QCOMPARE(m_line.readLine(), report);
        QCOMPARE(m_sim->status()["measuring"].toBool(), false);
    }

    // A hung unit hears nothing and says nothing while its HV goes on as set; it comes back
    // by itself with the state it had.
    void silentUnit()
    {
        prepare({"BR1", "S100"});
        QCOMPARE(m_line.ask("O"), QByteArray("Z1"));
        // Silent for 60000 ms, far longer than this test runs.
        QCOMPARE(m_sim->control("fault silent messgeraet 60000"), QByteArray("ok"));
        QVERIFY(m_sim->status()["silent"].toBool());
        // Draining the events here leaves only those from this point on for the unheard check.
        m_sim->events();
        QVERIFY(m_line.write("X;A;"));
        QCOMPARE(m_line.readFor(300), QByteArray());
        const QJsonObject st = m_sim->status();
        // X went unheard, so the measurement and setpoint 100 go on. The unit logs each unheard
        // command in order, without its ";".
        QCOMPARE(st["measuring"].toBool(), true);
        QCOMPARE(st["setpoint"].toInt(), 100);
        QStringList unheard;
        for (const QJsonValue &v : m_sim->events())
            if (v.toObject()["kind"] == "unheard") unheard << v.toObject()["text"].toString();
        QCOMPARE(unheard, QStringList({"X", "A"}));

        // Set again, shorter: it ends then, by itself.
        QCOMPARE(m_sim->control("fault silent messgeraet 200"), QByteArray("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_sim->status()["silent"].toBool(), 5000);
        QCOMPARE(m_line.ask("A"), QByteArray("Z1 VR0 IR0 RR0 BR1 S100"));
        QCOMPARE(m_line.ask("X"), QByteArray("Z0"));
    }

    // Pieces 1..4 bytes long, at least 1 ms apart: a 21-byte answer takes at least 5 ms.
    void splitAnswersArriveWhole()
    {
        prepare({"IR6", "VR3"});
        QCOMPARE(m_sim->control("fault split"), QByteArray("ok"));
        // Events are drained so that only this exchange's rx and tx entries are searched.
        m_sim->events();
        QCOMPARE(m_line.ask("A", 3000), QByteArray("Z0 VR3 IR6 RR0 BR0 S0"));
        QCOMPARE(m_line.ask("RR3", 3000), QByteArray("RR3"));
        const QJsonArray ev = m_sim->events();
        qint64 rx = 0, tx = 0;
        for (const QJsonValue &v : ev) {
            const QJsonObject e = v.toObject();
            // Timestamps arrive as JSON doubles and are turned back into nanoseconds.
            if (e["text"] == "A" && e["kind"] == "rx") rx = qint64(e["t_ns"].toDouble());
            if (e["text"] == "Z0 VR3 IR6 RR0 BR0 S0" && e["kind"] == "tx")
                tx = qint64(e["t_ns"].toDouble());
        }
        QVERIFY(rx > 0 && tx > 0);
        // The answer "Z0 VR3 IR6 RR0 BR0 S0" is 21 bytes. At most 4 bytes per piece makes at least
        // 6 pieces, and so 5 gaps of at least 1 ms between them.
        QVERIFY2(tx - rx >= 5'000'000, qPrintable(QString::number(tx - rx)));
    }

    void garbageFormsALineWithoutTokens()
    {
        QCOMPARE(m_sim->control("fault garbage 40"), QByteArray("ok"));
        const QByteArray noise = m_line.readLine();
        QCOMPARE(noise.size(), 40);
        // Iterating the QByteArray covers only its 6 letters, not the terminating zero. Noise
        // without Z, V, I, R, B or S cannot be read as an answer.
        for (char token : QByteArray("ZVIRBS"))
            QVERIFY(!noise.contains(token));
        QCOMPARE(m_line.ask("A"), QByteArray("Z0 VR0 IR0 RR0 BR0 S0"));
    }

    // Bytes without ";" do not pile up: past 256 of them the unit reports a communication error
    // once and drops the rest up to the next ";".
    void endlessNoiseIsDropped()
    {
        // 1000 bytes with no ";" pass the 256-byte limit. Exactly one ZE4 must come back, and the
        // unit must still answer VR2 afterwards.
        QVERIFY(m_line.write(QByteArray(1000, 'Q') + ';'));
        QCOMPARE(m_line.readLine(), QByteArray("ZE4"));
        QCOMPARE(m_line.readFor(50), QByteArray());
        QCOMPARE(m_line.ask("VR2"), QByteArray("VR2"));
    }

    void eventsTimestampCommandsAndAnswers()
    {
        m_sim->events();
        // The two readings bracket the simulator's timestamps, which holds only if the simulator
        // stamps with the same monotonic clock.
        const int64_t before = monotonicNs();
        QCOMPARE(m_line.ask("IR3"), QByteArray("IR3"));
        const int64_t after = monotonicNs();
        const QJsonArray ev = m_sim->events();
        // Exactly one rx for the received IR3 and then one tx for its answer, in that order.
        QCOMPARE(ev.size(), 2);
        const QJsonObject rx = ev[0].toObject();
        const QJsonObject tx = ev[1].toObject();
        QCOMPARE(rx["kind"].toString(), QString("rx"));
        QCOMPARE(rx["text"].toString(), QString("IR3"));
        QCOMPARE(tx["kind"].toString(), QString("tx"));
        QCOMPARE(tx["text"].toString(), QString("IR3"));
        const auto t0 = qint64(rx["t_ns"].toDouble()), t1 = qint64(tx["t_ns"].toDouble());
        QVERIFY(before <= t0 && t0 <= t1 && t1 <= after);
        QCOMPARE(m_sim->events().size(), 0); // taken once
    }
};

QTEST_GUILESS_MAIN(TstProtocol)
#include "tst_protocol.moc"
