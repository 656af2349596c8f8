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
    void eachElementOnce_data();
    void eachElementOnce();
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

// A lot with retests: S1 three times in lot A and once in lot B (another element there), S2
// twice, one entry without an ID (an element of its own).
void TstLotStatistics::eachElementOnce_data()
{
    QTest::addColumn<Lot>("lot");
    QTest::addColumn<int>("which");
    QTest::addColumn<QList<double>>("counted"); // the values of the entries counted, in order
    QTest::addColumn<int>("retested");
    QTest::addColumn<int>("passed");
    QTest::addColumn<int>("failed");
    QTest::addColumn<double>("yield");
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("sigma");

    const Verdict P = Verdict::Pass, F = Verdict::Fail, N = Verdict::None;
    const QString A = QStringLiteral("A"), B = QStringLiteral("B");
    const QString S1 = QStringLiteral("S1"), S2 = QStringLiteral("S2");
    const Lot retests{{F, 98, A, S1},  {P, 100, A, S2}, {P, 104, A, S1}, {N, 96, A, {}},
                      {P, 102, B, S1}, {F, 90, A, S2},  {P, 110, A, S1}};
    const int last = int(analysis::CountedAttempt::Last);
    const int first = int(analysis::CountedAttempt::First);
    // Last attempts: 96 102 90 110; mean 99.5, squares 12.25 + 6.25 + 90.25 + 110.25 = 219,
    // /3 = 73, sigma 8.54400375; 2 of 3 judged passed.
    QTest::newRow("last attempt") << retests << last << QList<double>{96, 102, 90, 110} << 2 << 2
                                  << 1 << 66.66666667 << 99.5 << 8.54400375;
    // First attempts: 98 100 96 102; mean 99, squares 1 + 1 + 9 + 9 = 20, /3, sigma 2.58198890.
    QTest::newRow("first attempt") << retests << first << QList<double>{98, 100, 96, 102} << 2 << 2
                                   << 1 << 66.66666667 << 99.0 << 2.58198890;
    // Without IDs every entry is an element: nothing dropped, nothing retested.
    const Lot anonymous{{P, 10, A, {}}, {F, 20, A, {}}, {P, 30, A, {}}};
    QTest::newRow("no IDs") << anonymous << last << QList<double>{10, 20, 30} << 0 << 2 << 1
                            << 66.66666667 << 20.0 << 10.0;
    // The same ID in two lots is two elements.
    const Lot twoLots{{P, 10, A, S1}, {F, 20, B, S1}};
    QTest::newRow("same ID, two lots")
        << twoLots << last << QList<double>{10, 20} << 0 << 1 << 1 << 50.0 << 15.0 << 7.07106781;
}

void TstLotStatistics::eachElementOnce()
{
    QFETCH(Lot, lot);
    QFETCH(int, which);
    QFETCH(QList<double>, counted);
    int retested = -1;
    const Lot once = analysis::EachElementOnce(lot, analysis::CountedAttempt(which), &retested);
    QList<double> values;
    for (const LotEntry &e : once)
        values << e.value;
    QCOMPARE(values, counted);
    QTEST(retested, "retested");
    const analysis::LotStatistics s = analysis::ComputeLotStatistics(once, 80, 120);
    QCOMPARE(s.count, int(counted.size()));
    QTEST(s.passed, "passed");
    QTEST(s.failed, "failed");
    QFETCH(double, yield);
    QFETCH(double, mean);
    QFETCH(double, sigma);
    compareValue("yield", s.yieldPercent, yield);
    compareValue("mean", s.mean, mean);
    compareValue("sigma", s.sigma, sigma);
}

QTEST_APPLESS_MAIN(TstLotStatistics)
#include "tst_lotstatistics.moc"
