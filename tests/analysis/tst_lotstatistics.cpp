// Lot statistics against values worked out by hand (written beside each row).
#include "analysis/lotstatistics.h"

#include <QTest>

using analysis::LotEntry;
using analysis::Verdict;

namespace
{
constexpr double None = analysis::NotReached;
using Lot = std::vector<LotEntry>;
} // namespace
Q_DECLARE_METATYPE(Lot)

class TstLotStatistics : public QObject
{
    Q_OBJECT
private slots:
    void statistics_data();
    void statistics();
};

void TstLotStatistics::statistics_data()
{
    QTest::addColumn<Lot>("lot");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<int>("passed");
    QTest::addColumn<int>("failed");
    QTest::addColumn<double>("yield");
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("sigma");
    QTest::addColumn<double>("cp");
    QTest::addColumn<double>("cpk");

    const Verdict P = Verdict::Pass, F = Verdict::Fail, N = Verdict::None;
    // 100 102 98 104 96: mean 100, squares 0+4+4+16+16 = 40, /4 = 10, sigma = 3.16227766.
    // Cp = 18 / (6 sigma) = 0.94868330; Cpk = min(110-100, 100-92) / (3 sigma) = 8 / 9.48683298.
    const Lot five{{P, 100}, {P, 102}, {F, 98}, {P, 104}, {N, 96}};
    QTest::newRow("two limits, off centre") << five << 92.0 << 110.0 << 3 << 1 << 75.0 << 100.0
                                            << 3.16227766 << 0.94868330 << 0.84327404;
    // Centred limits 90..110: Cp = Cpk = 20 / 18.97366596.
    QTest::newRow("two limits, centred") << five << 90.0 << 110.0 << 3 << 1 << 75.0 << 100.0
                                         << 3.16227766 << 1.05409255 << 1.05409255;
    // One element: a mean, no spread, no capability.
    QTest::newRow("lot of one") << Lot{{P, 500}} << 400.0 << 600.0 << 1 << 0 << 100.0 << 500.0
                                << None << None << None;
    // 10 and 20: mean 15, sigma = sqrt(25 + 25) = 7.07106781; no limits: no Cp, no Cpk, and
    // without a verdict no yield.
    QTest::newRow("no limits") << Lot{{N, 10}, {N, 20}} << None << None << 0 << 0 << None << 15.0
                               << 7.07106781 << None << None;
    // Upper only: Cpk = (30 - 15) / (3 * 7.07106781) = 0.70710678.
    QTest::newRow("upper only") << Lot{{P, 10}, {P, 20}} << None << 30.0 << 2 << 0 << 100.0 << 15.0
                                << 7.07106781 << None << 0.70710678;
    // Lower only: Cpk = (15 - 5) / 21.21320344 = 0.47140452.
    QTest::newRow("lower only") << Lot{{P, 10}, {P, 20}} << 5.0 << None << 2 << 0 << 100.0 << 15.0
                                << 7.07106781 << None << 0.47140452;
    // A figure not reached counts as an element and a verdict, not as a value: 1 of 3 passed.
    QTest::newRow("not reached left out")
        << Lot{{F, 10}, {F, None}, {P, 20}} << 0.0 << 40.0 << 1 << 2 << 33.33333333 << 15.0
        << 7.07106781 << 0.94280904 << 0.70710678;
    // Equal values: sigma 0, capability undefined rather than infinite.
    QTest::newRow("no spread") << Lot{{P, 5}, {P, 5}} << 0.0 << 10.0 << 2 << 0 << 100.0 << 5.0
                               << 0.0 << None << None;
    QTest::newRow("empty lot") << Lot{} << 0.0 << 10.0 << 0 << 0 << None << None << None << None
                               << None;
}

static void compareValue(const char *what, double actual, double expected)
{
    if (std::isnan(expected)) {
        QVERIFY2(std::isnan(actual), qPrintable(QStringLiteral("%1 = %2, expected undefined")
                                                    .arg(QLatin1String(what))
                                                    .arg(actual)));
        return;
    }
    QVERIFY2(std::abs(actual - expected) < 1e-7, qPrintable(QStringLiteral("%1 = %2, expected %3")
                                                                .arg(QLatin1String(what))
                                                                .arg(actual, 0, 'g', 12)
                                                                .arg(expected, 0, 'g', 12)));
}

void TstLotStatistics::statistics()
{
    QFETCH(Lot, lot);
    QFETCH(double, lower);
    QFETCH(double, upper);
    const analysis::LotStatistics s = analysis::ComputeLotStatistics(lot, lower, upper);
    QCOMPARE(s.count, int(lot.size()));
    QTEST(s.passed, "passed");
    QTEST(s.failed, "failed");
    QFETCH(double, yield);
    QFETCH(double, mean);
    QFETCH(double, sigma);
    QFETCH(double, cp);
    QFETCH(double, cpk);
    compareValue("yield", s.yieldPercent, yield);
    compareValue("mean", s.mean, mean);
    compareValue("sigma", s.sigma, sigma);
    compareValue("cp", s.cp, cp);
    compareValue("cpk", s.cpk, cpk);
}

QTEST_APPLESS_MAIN(TstLotStatistics)
#include "tst_lotstatistics.moc"
