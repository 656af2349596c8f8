// Looping compensation through the running program: element 1 (a varistor with 200 pF) on the
// 100 µA range, current limit 10 % (10 µA), maximum point by current, autostart. Without
// compensation the capacitive current at the start of each half-wave reaches the limit at about
// 160 V; with it the ramp climbs until the varistor's own leakage reaches 10 µA (about 1290 V),
// and the log of the series gives the estimated capacitance.
//
// The 100 µA range rather than 10 µA: on 10 µA the capacitive current clips the scope's current
// channel from 170 V on (no data left to compensate) and trips the unit's own fault-current
// detection at 120 % of the range (191 V); both happen before any software sees the record.
#include "support_station.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

namespace
{

struct Outcome {
    QString demo;
    int ramps = 0;
    double stopSetpointVolts = 0; // the last ramp setpoint before "X", in volts
    double stopPeakVolts = 0;     // the source's peak when the unit stopped on "X"
    QString logText;
};

constexpr double VoltageRangeVolts = 2000; // the demo's "2 kV"
constexpr int CurrentRange100uA = 3;

Outcome runSeries(bool compensation)
{
    Outcome out;
    systest::Station st;
    if (!st.start({QStringLiteral("[Programm]"), QStringLiteral("MAxMethode=3"),
                   QStringLiteral("StromLimit=10"),
                   QStringLiteral("Kompensation=") +
                       (compensation ? QStringLiteral("true") : QStringLiteral("false"))}))
        return out;
    if (!st.waitForRx(QStringLiteral("A"))) return out;
    if (st.sim().control("operator demo current " + QByteArray::number(CurrentRange100uA)) != "ok")
        return out;
    const bool finished = QTest::qWaitFor(
        [&] {
            const QJsonObject status = st.sim().status();
            out.demo = status.value(QStringLiteral("demo")).toString();
            out.stopPeakVolts = status.value(QStringLiteral("stop_peak_volts")).toDouble();
            return out.demo == QStringLiteral("done") ||
                   out.demo.startsWith(QStringLiteral("failed"));
        },
        240000);
    if (!finished) out.demo += QStringLiteral(" (timed out)");
    int lastSetpoint = 0;
    for (const QString &c : st.received()) {
        if (c == QStringLiteral("X")) break;
        if (c.startsWith(u'S') && c != QStringLiteral("S0")) {
            lastSetpoint = c.mid(1).toInt();
            ++out.ramps;
        }
    }
    out.stopSetpointVolts = lastSetpoint / 1000.0 * VoltageRangeVolts;
    st.stopProgram(); // the log reaches its file at the latest now
    QDirIterator it(QFileInfo(st.stationDir()).path(), {QStringLiteral("*.Log")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly)) out.logText += QString::fromLatin1(f.readAll());
    }
    return out;
}

} // namespace

class TstCompensationSim : public QObject
{
    Q_OBJECT
private slots:
    void withoutCompensationTheCapacitiveCurrentStops()
    {
        const Outcome o = runSeries(false);
        QCOMPARE(o.demo, QStringLiteral("done"));
        qInfo("stopped at setpoint %.0f V after %d ramp steps, source peak %.0f V",
              o.stopSetpointVolts, o.ramps, o.stopPeakVolts);
        QVERIFY(o.ramps > 5);
        // The capacitive current C·ω·U reaches 10 µA at 160 V.
        QVERIFY2(o.stopPeakVolts > 120 && o.stopPeakVolts < 220,
                 qPrintable(QString::number(o.stopPeakVolts)));
        QVERIFY(!o.logText.contains(QStringLiteral("C·dU/dt")));
    }

    void withCompensationTheVaristorsLeakageStops()
    {
        const Outcome o = runSeries(true);
        QCOMPARE(o.demo, QStringLiteral("done"));
        qInfo("stopped at setpoint %.0f V after %d ramp steps, source peak %.0f V",
              o.stopSetpointVolts, o.ramps, o.stopPeakVolts);
        // The varistor carries 10 µA at 1287 V; the source climbs 4 V per half-wave. (The
        // ramp's setpoint runs ahead of the slewing variac and tells little here.)
        QVERIFY2(o.stopPeakVolts > 1200 && o.stopPeakVolts < 1380,
                 qPrintable(QString::number(o.stopPeakVolts)));
        static const QRegularExpression line(
            QStringLiteral("C = ([0-9,.]+) / ([0-9,.]+) / ([0-9,.]+) pF"));
        const QRegularExpressionMatch m = line.match(o.logText);
        QVERIFY2(m.hasMatch(), qPrintable(o.logText.right(2000)));
        // The ramp starts at 20 V, where a single record may miss its fit; the median holds.
        qInfo("%s", qPrintable(m.captured(0)));
        auto pf = [&](int k) { return m.captured(k).replace(u',', u'.').toDouble(); };
        QVERIFY2(std::fabs(pf(2) - 200) <= 10, qPrintable(m.captured(0)));
    }
};

QTEST_GUILESS_MAIN(TstCompensationSim)
#include "tst_compensation_sim.moc"
