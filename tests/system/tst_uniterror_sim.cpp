// The unit's error reports against the real program: each one is said, also when the same
// error comes again in the next series.
#include "support_station.h"

#include <QJsonObject>
#include <QTest>

namespace
{

const QString FaultCurrent = QStringLiteral("Fehlerstromerkennung ausgel");

int saidInLog(const systest::Station &st)
{
    return int(st.logLines().filter(FaultCurrent).size());
}

int reportsSent(systest::Station &st)
{
    int n = 0;
    for (const QJsonValue &v : st.events()) {
        const QJsonObject e = v.toObject();
        if (e.value(QStringLiteral("kind")).toString() == QStringLiteral("tx") &&
            e.value(QStringLiteral("text")).toString().startsWith(QStringLiteral("ZE2")))
            ++n;
    }
    return n;
}

} // namespace

class TstUnitErrorSim : public QObject
{
    Q_OBJECT
private slots:
    // Shorted elements one after the other, as a line meets them: the unit reports its fault
    // current in each series, and each report reaches the log.
    void eachFaultCurrentIsLogged()
    {
        systest::Station st;
        QVERIFY(st.start(systest::StoreByPanelKey()));
        QVERIFY(st.waitForRx(QStringLiteral("A")));
        QCOMPARE(st.sim().control("dut 1+ resistor r=100"), QByteArray("ok"));
        for (int k = 1; k <= 3; ++k) {
            QCOMPARE(st.sim().control("operator demo"), QByteArray("ok"));
            QVERIFY2(QTest::qWaitFor([&] { return reportsSent(st) == k; }, 60000),
                     qPrintable(QStringLiteral("series %1: the unit did not report").arg(k)));
            QVERIFY2(QTest::qWaitFor([&] { return saidInLog(st) >= k; }, 10000),
                     qPrintable(QStringLiteral("series %1: the log holds %2 reports")
                                    .arg(k)
                                    .arg(saidInLog(st))));
            QVERIFY(QTest::qWaitFor(
                [&] {
                    const QJsonObject s = st.sim().status();
                    return !s.value(QStringLiteral("measuring")).toBool() &&
                           !s.value(QStringLiteral("demo"))
                                .toString()
                                .startsWith(QStringLiteral("running"));
                },
                30000));
        }
        QVERIFY(st.stopProgram());
        QCOMPARE(saidInLog(st), 3);
    }
};

QTEST_GUILESS_MAIN(TstUnitErrorSim)
#include "tst_uniterror_sim.moc"
