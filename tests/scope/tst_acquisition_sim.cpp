// The acquisition thread against the simulated station: records published while measuring,
// the autostart ramp, a limit violation, the no-trigger watchdog, the end of the thread.
#include "core/publication.h"
#include "core/samples.h"
#include "core/sharedstate.h"
#include "scope/acquisition.h"
#include "scope/hs3thread.h"
#include "scope/scopesettings.h"
#include "settings/programsettings.h"
#include "stationfixture.h"

#include <QtTest>
#include <cmath>

using scopetest::Station;
using scopetest::StationOptions;

namespace
{

constexpr int Timeout = 20000;

// Voltage range 2 kV (index 3), current range 100 µA (index 3): with the setpoint at 50 % the
// peak is 1 kV, read as 1.0 in the range's unit.
constexpr int VoltageIndex = 3;
constexpr int CurrentIndex = 3;

} // namespace

class TstAcquisitionSim : public QObject
{
    Q_OBJECT
    std::unique_ptr<Station> st;

    void startStation(const StationOptions &o = StationOptions())
    {
        st = std::make_unique<Station>();
        const QString error = st->start(o);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        st->setUpDcSeries(VoltageIndex, CurrentIndex);
        st->startThread();
        QTRY_VERIFY_WITH_TIMEOUT(!core::HS3ThreadEnded.load(), Timeout);
    }

    // No pass of the thread's loop over 300 ms.
    static bool passesSettle(const scope::THS3Thread *t)
    {
        const std::uint64_t p = t->passes();
        QTest::qWait(300);
        return t->passes() == p;
    }

    void waitMeasuring(bool on) { QTRY_COMPARE_WITH_TIMEOUT(core::Beimmessen.load(), on, Timeout); }

private slots:
    void cleanup()
    {
        if (st) QVERIFY(st->endThread());
        st.reset();
        QVERIFY(core::HS3ThreadEnded.load());
    }

    // Every pulse of the unit becomes a processed record; those taken while measuring are
    // published, the curve grows, and the slot holds the record in the range's unit.
    void recordsAtPulseRate_data()
    {
        QTest::addColumn<int>("sleepOrWait");
        QTest::newRow("timer pauses") << 0;
        QTest::newRow("busy waits") << 1;
    }
    void recordsAtPulseRate()
    {
        QFETCH(int, sleepOrWait);
        StationOptions o;
        o.sleepOrWait = sleepOrWait;
        startStation(o);
        st->seriesStart(false);
        waitMeasuring(true);
        QTRY_VERIFY_WITH_TIMEOUT(st->publications() >= 12, Timeout);
        st->send(QStringLiteral("X"));
        waitMeasuring(false);

        // Nothing is lost: the unit's pulses, the scope's records and the processed records
        // agree (the pulse that was under way when the unit stopped may still have been
        // captured).
        QTRY_COMPARE_WITH_TIMEOUT(qint64(core::ScanCount.load()), st->simStatusInt("records"),
                                  Timeout);
        const qint64 pulses = st->simStatusInt("pulses");
        const qint64 records = st->simStatusInt("records");
        QVERIFY2(pulses - records <= 1 && records <= pulses,
                 qPrintable(QStringLiteral("pulses %1 records %2").arg(pulses).arg(records)));
        QVERIFY(st->publications() >= records - 1);
        QVERIFY(st->publications() <= records);

        const qint32 slot = core::LastSampleIndex.load();
        QVERIFY(slot >= 0 && slot < core::SampleRingSize);
        const core::TSample &s = core::buffers().SampleRing[size_t(slot)];
        QCOMPARE(s.RecordLength, 3438);
        QCOMPARE(s.SampleFrequency, 312500.0);
        QCOMPARE(s.UnitU, QStringLiteral("kV"));
        QCOMPARE(s.UnitI, QStringLiteral("µA"));
        QCOMPARE(s.RangeU, 2.0);
        QVERIFY2(std::abs(s.UMax - 1.0) < 0.03, qPrintable(QString::number(s.UMax)));
        QCOMPARE(s.U[size_t(s.MaxIndex)], s.UMax); // method 2: the voltage maximum
        QVERIFY(s.IMax > 0);
        QVERIFY(std::abs(s.DurationMs - 11.0016) < 1e-9);

        // One curve point per published record, but equal neighbours are stored once.
        const qint32 last = core::CurveLastIndex.load();
        QVERIFY2(last + 1 >= st->publications() / 2 && last + 1 <= st->publications(),
                 qPrintable(
                     QStringLiteral("curve %1 publications %2").arg(last).arg(st->publications())));
        const core::TMaxwerte &curve = core::buffers().Maxwerte;
        QVERIFY(std::abs(curve.CurveU[size_t(last)] - 1.0) < 0.03);
        QCOMPARE(curve.CurveSetpoint[size_t(last)], 50.0);
        QCOMPARE(curve.CurveUnitU.get(), QStringLiteral("kV"));
        QVERIFY(st->errorMessages().isEmpty());
    }

    // Switching to the AC element while measuring: the thread applies the AC timing, and every
    // published record carries the length and frequency it was captured with (its voltage
    // peak, 5 ms after the trigger in both modes, lands at 5 ms on its own time axis).
    void timingChangeWhileMeasuring()
    {
        startStation();
        st->seriesStart(false);
        waitMeasuring(true);
        QTRY_VERIFY_WITH_TIMEOUT(st->publications() >= 3, Timeout);
        // What selecting "~" on the main window does.
        st->send(QStringLiteral("BR5"));
        core::AcMode.store(true);
        core::ScopeSetupChanged.store(true);
        const double acFrequency = 50e6 / 394; // the simulated scope's nearest to 127000 Hz
        const int acLength = 2665;             // 21 ms at that frequency
        auto acRecords = [&] {
            int n = 0;
            for (const auto &p : st->published())
                n += p.recordLength == acLength ? 1 : 0;
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(acRecords() >= 3, Timeout);
        st->send(QStringLiteral("X"));
        waitMeasuring(false);

        QCOMPARE(scope::scopeSettings().SamplefreqAC.load(), acFrequency);
        for (const auto &p : st->published()) {
            const bool dc = p.recordLength == 3438 && p.sampleFrequency == 312500.0;
            const bool ac = p.recordLength == acLength && p.sampleFrequency == acFrequency;
            QVERIFY2(dc || ac, qPrintable(QStringLiteral("%1 samples at %2 Hz")
                                              .arg(p.recordLength)
                                              .arg(p.sampleFrequency, 0, 'f', 2)));
            QCOMPARE(p.durationMs, p.recordLength * (1000.0 / p.sampleFrequency));
            QVERIFY2(std::abs(p.tOfMax - 5.0) < 0.3, qPrintable(QString::number(p.tOfMax)));
        }
    }

    // The next "S" goes out only after the unit has confirmed the last one.
    void autostartRampWaitsForConfirmation()
    {
        startStation();
        st->seriesStart(true, 100, 10);
        waitMeasuring(true);
        QTRY_VERIFY_WITH_TIMEOUT(core::RampSetpoint.load() >= 160, Timeout);

        // The unit's confirmations stop reaching the program: the ramp holds.
        st->followSetpoint = false;
        const qint64 recordsBefore = st->simStatusInt("records");
        const qint32 held = core::RampSetpoint.load();
        QTRY_VERIFY_WITH_TIMEOUT(st->simStatusInt("records") >= recordsBefore + 5, Timeout);
        QVERIFY(core::RampSetpoint.load() <= held + 10); // at most the step already confirmed

        st->send(QStringLiteral("X"));
        waitMeasuring(false);

        // On the wire: "S100" from the series start, then each step only after the answer
        // that confirmed the step before it.
        QList<scopetest::SimEvent> ev = st->events();
        while (!ev.isEmpty() && !(ev.first().kind == QLatin1String("rx") &&
                                  ev.first().text == QLatin1String("S100")))
            ev.removeFirst();
        int expected = 100;
        qint64 confirmedAt = -1;
        int steps = 0;
        for (const scopetest::SimEvent &e : ev) {
            if (e.kind == QLatin1String("rx") && e.text.startsWith(u'S')) {
                QCOMPARE(e.text, QStringLiteral("S%1").arg(expected));
                if (expected > 100) {
                    QVERIFY2(confirmedAt >= 0, qPrintable(e.text + " before its confirmation"));
                    ++steps;
                }
                confirmedAt = -1;
                expected += 10;
            } else if (e.kind == QLatin1String("tx") &&
                       e.text.contains(QStringLiteral("S%1").arg(expected - 10))) {
                confirmedAt = e.tNs;
            }
        }
        QVERIFY(steps >= 6);
        QCOMPARE(core::RampSetpoint.load(), expected - 10);
    }

    // A violation stops the unit and the scope, tells the operator, and holds all processing
    // until the next series start.
    void limitViolation_data()
    {
        QTest::addColumn<bool>("autostart");
        QTest::newRow("manual") << false;
        QTest::newRow("autostart") << true;
    }
    void limitViolation()
    {
        QFETCH(bool, autostart);
        startStation();
        core::VoltageLimitValue.store(0.8); // the peak is 1.0
        st->seriesStart(autostart, 500, 10);
        // The first record already violates: the measuring state may be over before it is seen.
        QTRY_VERIFY_WITH_TIMEOUT(core::LimitStop.load(), Timeout);
        waitMeasuring(false);
        QTRY_COMPARE_WITH_TIMEOUT(st->errorMessages(),
                                  QStringList{QStringLiteral("Grenzwerteüberschreitung")}, Timeout);

        // After "O": the ramp's step (autostart, if the unit's confirmation of the start value
        // was in before the first record), then "X" and, in autostart, "S0".
        QStringList rx = st->commandsReceived();
        const int start = int(rx.indexOf(QStringLiteral("O")));
        QVERIFY(start >= 0);
        rx = rx.mid(start + 1);
        if (autostart && rx.value(0) == QLatin1String("S510")) rx.removeFirst();
        QCOMPARE(rx, autostart ? QStringList({QStringLiteral("X"), QStringLiteral("S0")})
                               : QStringList{QStringLiteral("X")});
        // The scope was stopped and stays so: no further record is captured or processed.
        const qint64 processed = core::ScanCount.load();
        const int published = st->publications();
        QCOMPARE(processed, 1);
        QVERIFY(published <= 1); // the violating record, unless the unit's "Z0" beat it
        const int starts = st->scopeStarts();

        // The unit measures again without a series start: LimitStop holds, the scope is not
        // armed, the unit's pulses find nothing to trigger.
        core::VoltageLimitValue.store(100.0);
        const qint64 recordsBefore = st->simStatusInt("records");
        st->send(QStringLiteral("O"));
        waitMeasuring(true);
        const qint64 pulses = st->simStatusInt("pulses");
        QTRY_VERIFY_WITH_TIMEOUT(st->simStatusInt("pulses") >= pulses + 3, Timeout);
        QCOMPARE(st->scopeStarts(), starts);
        QCOMPARE(st->simStatusInt("records"), recordsBefore);
        QCOMPARE(st->sim().status().value(QStringLiteral("armed")).toBool(), false);
        QCOMPARE(qint64(core::ScanCount.load()), processed);
        QCOMPARE(st->publications(), published);

        // The next series start clears the flag: the scope is armed and processing goes on.
        core::LimitStop.store(false);
        QTRY_VERIFY_WITH_TIMEOUT(st->publications() >= published + 3, Timeout);
        QCOMPARE(st->errorMessages().size(), 1);
        st->send(QStringLiteral("X"));
        waitMeasuring(false);
    }

    // With the scope stopped and no series the thread sleeps: no pass of its loop for a
    // second, in either pause mode; a series start arms the scope for the very first pulse,
    // and the end request ends the sleep.
    void idleWithoutPolling_data()
    {
        QTest::addColumn<int>("sleepOrWait");
        QTest::newRow("timer pauses") << 0;
        QTest::newRow("busy waits") << 1;
    }
    void idleWithoutPolling()
    {
        QFETCH(int, sleepOrWait);
        StationOptions o;
        o.sleepOrWait = sleepOrWait;
        startStation(o);
        scope::THS3Thread *t = scope::Acquisition::thread();
        QVERIFY(t);
        // The thread arms the scope once at its start and disarms it: no series runs.
        QTRY_COMPARE_WITH_TIMEOUT(st->sim().status().value(QStringLiteral("armed")).toBool(), false,
                                  Timeout);
        QTRY_VERIFY_WITH_TIMEOUT(passesSettle(t), Timeout); // the pass that disarmed is over
        const std::uint64_t passes = t->passes();
        QTest::qWait(1000); // the span over which nothing may happen
        QCOMPARE(t->passes(), passes);

        st->seriesStart(false);
        QTRY_VERIFY_WITH_TIMEOUT(st->publications() >= 3, Timeout);
        st->send(QStringLiteral("X"));
        waitMeasuring(false);
        QTRY_COMPARE_WITH_TIMEOUT(qint64(core::ScanCount.load()), st->simStatusInt("records"),
                                  Timeout);
        // Every pulse from the first one on was captured.
        QVERIFY2(st->simStatusInt("pulses") - st->simStatusInt("records") <= 1,
                 qPrintable(QStringLiteral("pulses %1 records %2")
                                .arg(st->simStatusInt("pulses"))
                                .arg(st->simStatusInt("records"))));
        // After the series the scope is disarmed and the thread sleeps again.
        QTRY_COMPARE_WITH_TIMEOUT(st->sim().status().value(QStringLiteral("armed")).toBool(), false,
                                  Timeout);
        QTRY_VERIFY_WITH_TIMEOUT(passesSettle(t), Timeout);
        QElapsedTimer ending;
        ending.start();
        QVERIFY(st->endThread());
        QVERIFY(ending.elapsed() < Timeout);
    }

    // A record that is not published leaves the curve alone, and after a limit stop the curve
    // (what the storage writes) is the one shown with the last published record. A small
    // curve capacity lets the window move and wrap within the series.
    void curveFollowsPublication_data()
    {
        QTest::addColumn<bool>("limitStop");
        QTest::newRow("record after the series") << false;
        QTest::newRow("limit stop") << true;
    }
    void curveFollowsPublication()
    {
        QFETCH(bool, limitStop);
        StationOptions o;
        o.curveCapacity = 4;
        startStation(o);
        st->snapshotCurve = true;
        if (limitStop) {
            core::VoltageLimitValue.store(0.8); // the ramp from 0.3 kV crosses it
            st->seriesStart(true, 150, 25);
        } else {
            st->endMeasuringAfter = 12;
            st->seriesStart(true, 150, 10);
        }
        if (limitStop) {
            QTRY_VERIFY_WITH_TIMEOUT(core::LimitStop.load(), Timeout);
        } else {
            // The record armed before the end is processed without being published.
            QTRY_COMPARE_WITH_TIMEOUT(core::ScanCount.load(), 13, Timeout);
            QCOMPARE(st->publications(), 12);
        }
        st->send(QStringLiteral("X"));
        waitMeasuring(false);
        QTRY_COMPARE_WITH_TIMEOUT(qint64(core::ScanCount.load()), st->simStatusInt("records"),
                                  Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(st->sim().status().value(QStringLiteral("armed")).toBool(), false,
                                  Timeout);

        const QList<Station::Published> pub = st->published();
        QVERIFY(pub.size() > 4); // the curve ran past its capacity
        const Station::Published &last = pub.last();
        QCOMPARE(core::CurveLastIndex.state(), last.curve);
        // What the display shows and the storage writes: every point, the newest included,
        // and that one is the maximum of the last published record, in the limit-stop row the
        // record that stopped the series.
        const core::CurveWindow w = core::publishedCurve();
        QCOMPARE(w.count, int(last.curve.last) + 1);
        QCOMPARE(w.count, int(last.curveU.size()));
        for (int k = 0; k < w.count; ++k) {
            QCOMPARE(w.U[k], last.curveU[k]);
            QCOMPARE(w.I[k], last.curveI[k]);
        }
        QCOMPARE(last.curveU.last(), last.uMax);
        QCOMPARE(w.U[w.count - 1], last.uMax);
    }

    // Armed for more than 30 s without a trigger: the unit gets "X" and the scope is stopped.
    void noTriggerStopsAfter30s()
    {
        startStation();
        st->sim().control("fault notrigger");
        st->seriesStart(false);
        waitMeasuring(true);
        QTRY_VERIFY_WITH_TIMEOUT(st->commandsReceived().endsWith(QStringLiteral("X")), 45000);
        waitMeasuring(false);
        QTRY_COMPARE_WITH_TIMEOUT(st->sim().status().value(QStringLiteral("armed")).toBool(), false,
                                  Timeout);
        QCOMPARE(core::ScanCount.load(), 0);
        QCOMPARE(st->commandsReceived().count(QStringLiteral("X")), 1);
    }

    // A long timer pause after a record ends at once when the shutdown cancels it, and the
    // terminate request ends the thread without waiting for the pause.
    void shutdownEndsTimerPause()
    {
        StationOptions o;
        o.delayAfterScanUs = 600'000'000; // ten minutes
        startStation(o);
        st->seriesStart(false);
        waitMeasuring(true);
        scope::THS3Thread *t = scope::Acquisition::thread();
        QVERIFY(t);
        QTRY_VERIFY_WITH_TIMEOUT(core::ScanCount.load() == 1 && t->inPause(), Timeout);
        scope::Acquisition::cancelPause();
        QTRY_VERIFY_WITH_TIMEOUT(core::ScanCount.load() == 2, Timeout);
        QTRY_VERIFY_WITH_TIMEOUT(t->inPause(), Timeout);
        scope::Acquisition::cancelPause();
        scope::Acquisition::terminateAndWait(Timeout);
        QVERIFY(!scope::Acquisition::exists());
        QVERIFY(core::HS3ThreadEnded.load());
        QVERIFY(!core::NewData.load());
        st->send(QStringLiteral("X"));
    }
};

QTEST_MAIN(TstAcquisitionSim)
#include "tst_acquisition_sim.moc"
