// Records through libtiepie.so, called as the acquisition thread calls it: output scaling,
// the capacitive loop, AC symmetry, resolution, determinism and trigger timing.
#include "support_sim.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace simtest;

namespace
{

constexpr double kDcFrequency = 312500;
constexpr double kAcFrequency = 127000;

double mean(const QVector<uint16_t> &v, int from, int to)
{
    double s = 0;
    for (int k = from; k < to; ++k)
        s += v[k];
    return s / (to - from);
}

// Volts at the scope input for a code, with the library's own scale.
double volts(TiePie &tp, uint32_t h, uint16_t ch, double code)
{
    const double zero = double(tp.ScpChGetDataRawValueZero(h, ch));
    const double top = double(tp.ScpChGetDataRawValueMax(h, ch)) + 1;
    return (code - zero) * 2 * tp.ScpChGetRange(h, ch) / top;
}

} // namespace

class TstWaveforms : public QObject
{
    Q_OBJECT

private:
    TiePie &tp = tiepie();

    struct Station {
        std::unique_ptr<SimProcess> sim;
        PtyClient line;
        uint32_t h = 0;
    };

    // A simulator with the scope opened and the unit set up by the given commands; the variac
    // jumps to its setpoint so records do not depend on when they were taken.
    bool startStation(Station &s, const QList<QByteArray> &commands, quint64 seed = 1,
                      const QList<QByteArray> &controls = {})
    {
        s.sim = std::make_unique<SimProcess>(seed);
        if (!s.sim->start() || !s.line.open(s.sim->devicePath())) return false;
        if (s.sim->control("slew 0") != "ok") return false;
        for (const QByteArray &c : controls)
            if (s.sim->control(c) != "ok") return false;
        for (const QByteArray &c : commands)
            if (s.line.ask(c).isNull()) return false;
        s.h = tp.openScope(s.sim->runDir());
        return s.h != 0;
    }

    void stopStation(Station &s)
    {
        tp.ScpStop(s.h);
        tp.LibExit();
        s.line.close();
        QVERIFY(s.sim->stop());
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(tp.load(&error), qPrintable(error));
    }

    // Setpoint 500 on the 10 kV range: 5 kV at the element, 3.75 V at the output.
    void peakVoltageFollowsSetpoint()
    {
        Station s;
        QVERIFY(startStation(s, {"VR5", "IR12", "BR3", "S500", "O"}, 1, {"dut 2+ resistor r=1e8"}));
        tp.setTiming(s.h, kDcFrequency, 11);
        const Record r = captureRecord(tp, s.h);
        QCOMPARE(r.u.size(), 3438);
        const int peakAt = int(std::max_element(r.u.begin(), r.u.end()) - r.u.begin());
        // Half a mains half-wave after the trigger, within a sample or two of noise.
        QVERIFY2(std::abs(peakAt - 1562) < 200, qPrintable(QString::number(peakAt)));
        const double expected = 2048 + 3.75 / 16.0 * 4096; // 3008
        const double around = mean(r.u, 1562 - 15, 1562 + 15);
        QVERIFY2(std::fabs(around - expected) <= 3, qPrintable(QString::number(around)));
        QVERIFY(std::fabs(volts(tp, s.h, 0, around) - 3.75) < 0.02);
        // 5 kV across 100 MOhm: 50 uA of 100 mA, next to nothing on the current channel.
        QVERIFY(std::fabs(mean(r.i, 1547, 1577) - 2048) < 3);
        stopStation(s);
    }

    // At equal voltages on the rising and the falling branch the currents differ by 2 C dU/dt.
    void capacitiveLoop()
    {
        Station s;
        QVERIFY(startStation(s, {"VR3", "IR6", "BR1", "S740", "O"}));
        tp.setTiming(s.h, kDcFrequency, 11);
        const Record r = captureRecord(tp, s.h);
        QCOMPARE(r.u.size(), 3438);
        // 1 ms and 9 ms after the pulse start: the same voltage, sin(0.1 pi) of the peak.
        const int rise = int(std::lround(0.001 * kDcFrequency));
        const int fall = int(std::lround(0.009 * kDcFrequency));
        const double uRise = mean(r.u, rise - 5, rise + 6), uFall = mean(r.u, fall - 5, fall + 6);
        QVERIFY2(std::fabs(uRise - uFall) < 3, qPrintable(QString("%1 %2").arg(uRise).arg(uFall)));
        const double peak = 1480.0, c = 200e-12, omega = M_PI / 0.01;
        const double expectedDiff = 2 * c * peak * omega * std::cos(0.1 * M_PI); // amperes
        const double codesPerAmp = 7.5 / 1e-3 * 4096 / 16.0;
        const double diff = mean(r.i, rise - 5, rise + 6) - mean(r.i, fall - 5, fall + 6);
        QVERIFY2(std::fabs(diff - expectedDiff * codesPerAmp) < 0.1 * expectedDiff * codesPerAmp,
                 qPrintable(QString("%1 vs %2").arg(diff).arg(expectedDiff * codesPerAmp)));
        QVERIFY(mean(r.i, fall - 5, fall + 6) < 2048); // falling branch: charge flows back
        stopStation(s);
    }

    void acIsSymmetric()
    {
        Station s;
        QVERIFY(startStation(s, {"VR3", "IR6", "BR5", "S740", "O"}));
        tp.setTiming(s.h, kAcFrequency, 21);
        const Record r = captureRecord(tp, s.h);
        QCOMPARE(r.u.size(), int(std::lround(0.021 * (50e6 / 394))));
        const int period = int(std::lround(0.02 * 50e6 / 394));
        const auto [uMin, uMax] = std::minmax_element(r.u.begin(), r.u.begin() + period);
        const auto [iMin, iMax] = std::minmax_element(r.i.begin(), r.i.begin() + period);
        QVERIFY2(std::abs((*uMax - 2048) - (2048 - *uMin)) <= 12,
                 qPrintable(QString("%1 %2").arg(*uMin).arg(*uMax)));
        QVERIFY(*uMax - 2048 > 900); // 1480 V of 2 kV: 5.55 V, about 1420 codes
        QVERIFY2(std::abs((*iMax - 2048) - (2048 - *iMin)) <= 12,
                 qPrintable(QString("%1 %2").arg(*iMin).arg(*iMax)));
        QVERIFY(std::fabs(mean(r.u, 0, period) - 2048) < 5); // no DC part
        stopStation(s);
    }

    void resolution_data()
    {
        QTest::addColumn<int>("bits");
        QTest::newRow("8") << 8;
        QTest::newRow("12") << 12;
        QTest::newRow("16") << 16;
    }

    // Codes stay within the resolution and use its fine steps (not a coarser scale shifted up).
    void resolution()
    {
        QFETCH(int, bits);
        Station s;
        QVERIFY(startStation(s, {"VR3", "IR6", "BR1", "S740", "O"}));
        tp.ScpSetResolution(s.h, uint8_t(bits));
        tp.setTiming(s.h, kDcFrequency, 11);
        const Record r = captureRecord(tp, s.h);
        QVERIFY(!r.u.isEmpty());
        const int top = (1 << bits) - 1;
        bool oddSeen = false;
        for (int k = 0; k < r.u.size(); ++k) {
            QVERIFY(r.u[k] <= top && r.i[k] <= top);
            oddSeen = oddSeen || (r.u[k] & 1);
        }
        QVERIFY(oddSeen);
        const double peakVolts = volts(tp, s.h, 0, *std::max_element(r.u.begin(), r.u.end()));
        QVERIFY2(std::fabs(peakVolts - 5.55) < 0.1 + 16.0 / (1 << bits),
                 qPrintable(QString::number(peakVolts)));
        stopStation(s);
    }

    // Outputs beyond the scope's range sit at its end codes.
    void channelsClipAtTheirRange()
    {
        Station s;
        QVERIFY(startStation(s, {"VR3", "IR6", "BR1", "S740", "O"}));
        tp.ScpChSetRange(s.h, 0, 4); // 5.55 V peak does not fit into 4 V
        tp.setTiming(s.h, kDcFrequency, 11);
        const Record r = captureRecord(tp, s.h);
        QVERIFY(!r.u.isEmpty());
        QCOMPARE(int(*std::max_element(r.u.begin(), r.u.end())), 4095);
        QVERIFY(std::count(r.u.begin(), r.u.end(), uint16_t(4095)) > 100);
        stopStation(s);
    }

    void determinism()
    {
        QList<QVector<uint16_t>> records;
        for (quint64 seed : {7u, 7u, 8u}) {
            Station s;
            QVERIFY(startStation(s, {"VR3", "IR6", "BR1", "S740", "O"}, seed));
            tp.setTiming(s.h, kDcFrequency, 11);
            const Record r = captureRecord(tp, s.h);
            QVERIFY(!r.u.isEmpty());
            records.append(r.u + r.i);
            stopStation(s);
        }
        QVERIFY(records[0] == records[1]);
        QVERIFY(records[0] != records[2]); // another seed, other noise
    }

    // Triggers sit on the pulse schedule and data-ready follows the record's end, never earlier.
    void triggerTiming_data()
    {
        QTest::addColumn<QByteArray>("rate");
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("ms");
        QTest::newRow("DC 1 aus 1")
            << QByteArray("RR0") << QByteArray("BR1") << kDcFrequency << 11.0;
        QTest::newRow("DC 1 aus 3")
            << QByteArray("RR2") << QByteArray("BR3") << kDcFrequency << 9.0;
        QTest::newRow("AC 1 aus 2")
            << QByteArray("RR1") << QByteArray("BR5") << kAcFrequency << 21.0;
    }

    void triggerTiming()
    {
        QFETCH(QByteArray, rate);
        QFETCH(QByteArray, element);
        QFETCH(double, frequency);
        QFETCH(double, ms);
        Station s;
        QVERIFY(startStation(s, {"VR3", "IR8", rate, element, "S500", "O"}));
        tp.setTiming(s.h, frequency, ms);
        const double durationNs =
            double(tp.ScpGetRecordLength(s.h)) / tp.ScpGetSampleFrequency(s.h) * 1e9;
        s.sim->events();
        QList<int64_t> readySeen;
        for (int k = 0; k < 12; ++k) {
            const Record r = captureRecord(tp, s.h);
            QVERIFY(!r.u.isEmpty());
            readySeen.append(r.readySeenNs);
        }
        const QJsonObject st = s.sim->status();
        const auto first = qint64(st["first_pulse_ns"].toDouble());
        const auto spacing = qint64(st["pulse_spacing_ns"].toDouble());
        QVERIFY(first > 0 && spacing > 0);

        QList<int64_t> late;
        QList<int64_t> scheduled;
        QList<int64_t> ready;
        for (const QJsonValue &v : s.sim->events()) {
            const QJsonObject e = v.toObject();
            if (e["kind"] == "trigger") {
                const qint64 tp0 = e["text"].toString().toLongLong();
                scheduled.append(tp0);
                late.append(qint64(e["t_ns"].toDouble()) - tp0);
            } else if (e["kind"] == "record") {
                ready.append(qint64(e["t_ns"].toDouble()));
            }
        }
        QVERIFY(scheduled.size() >= 12);
        for (int64_t t : scheduled)
            QCOMPARE((t - first) % spacing, int64_t(0)); // exactly on the schedule
        for (int64_t l : late)
            QVERIFY(l >= 0);
        std::sort(late.begin(), late.end());
        qInfo("trigger lateness: median %.3f ms, max %.3f ms", late[late.size() / 2] / 1e6,
              late.back() / 1e6);
        QVERIFY2(late[late.size() / 2] < 1'000'000, "median trigger lateness above 1 ms");
        for (int k = 0; k < 12; ++k) {
            // The record the program read was ready only after its time had passed.
            const int64_t due = scheduled[k] + int64_t(durationNs);
            QVERIFY(ready[k] >= due - 1000);
            QVERIFY(readySeen[k] >= ready[k]);
        }
        stopStation(s);
    }
};

QTEST_GUILESS_MAIN(TstWaveforms)
#include "tst_waveforms.moc"
