// The capture timing's arithmetic: rounding, pretrigger, the buffer cap, the frequency cut.
#include "scope/scopetiming.h"

#include <QtTest>
#include <limits>

using namespace scope;

// Checks the timing helpers as pure functions of their arguments; no library or instrument is
// involved.
class TstScopeTiming : public QObject
{
    Q_OBJECT

private slots:
    // Halves go to the even neighbour on both sides of zero, and other fractions go to the nearest
    // integer. NaN gives 0, and values beyond qint64 give its maximum.
    void roundHalfEven_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("3437.5 -> 3438") << 3437.5 << qint64(3438);
        QTest::newRow("3438.5 -> 3438") << 3438.5 << qint64(3438);
        QTest::newRow("2.5 -> 2") << 2.5 << qint64(2);
        QTest::newRow("3.5 -> 4") << 3.5 << qint64(4);
        QTest::newRow("0.5 -> 0") << 0.5 << qint64(0);
        QTest::newRow("-0.5 -> 0") << -0.5 << qint64(0);
        QTest::newRow("-1.5 -> -2") << -1.5 << qint64(-2);
        QTest::newRow("-2.5 -> -2") << -2.5 << qint64(-2);
        QTest::newRow("3781.8 -> 3782") << 3781.8 << qint64(3782);
        QTest::newRow("2.4999 -> 2") << 2.4999 << qint64(2);
        QTest::newRow("NaN -> 0") << std::numeric_limits<double>::quiet_NaN() << qint64(0);
        QTest::newRow("huge") << 1e300 << std::numeric_limits<qint64>::max();
    }
    void roundHalfEven()
    {
        QFETCH(double, x);
        QFETCH(qint64, expected);
        QCOMPARE(RoundHalfEven(x), expected);
    }

    // The length is timeMs * frequency / 1000 rounded half-even, then scaled by (100 + pretrigger)
    // / 100, rounded again and kept within 1 to 50000. E.g. 11 ms at 312500 Hz is 3437.5, which
    // rounds to 3438; with pretrigger 10, 3438 * 1.1 = 3781.8, which rounds to 3782.
    void recordLength_data()
    {
        QTest::addColumn<int>("timeMs");
        QTest::addColumn<double>("frequency");
        QTest::addColumn<int>("pretrigger");
        QTest::addColumn<int>("expected");
        QTest::newRow("DC defaults: 3437.5 to even") << 11 << 312500.0 << 0 << 3438;
        QTest::newRow("tie 13437.5 to even") << 43 << 312500.0 << 0 << 13438;
        QTest::newRow("tie 15937.5 to even") << 51 << 312500.0 << 0 << 15938;
        QTest::newRow("tie 14062.5 to even") << 45 << 312500.0 << 0 << 14062;
        QTest::newRow("tie 6.5 to even") << 13 << 500.0 << 0 << 6;
        QTest::newRow("AC defaults") << 21 << 127000.0 << 0 << 2667;
        QTest::newRow("pretrigger 10: 3781.8") << 11 << 312500.0 << 10 << 3782;
        // A negative pretrigger counts as zero.
        QTest::newRow("negative pretrigger ignored") << 11 << 312500.0 << -20 << 3438;
        // 1 ms at 5000 Hz is 5 samples, and 5 * 1.3 = 6.5 rounds to 6.
        QTest::newRow("tie after pretrigger: 6.5 -> 6") << 1 << 5000.0 << 30 << 6;
        QTest::newRow("exactly 50000") << 10 << 5000000.0 << 0 << 50000;
        QTest::newRow("above the cap") << 25 << 5000000.0 << 0 << 50000;
        // 40000 samples * 1.5 = 60000, capped to 50000.
        QTest::newRow("pretrigger pushes over the cap") << 10 << 4000000.0 << 50 << 50000;
        // 30000 * 100100 does not fit 32 bits; formed in 64 bits it is simply capped.
        QTest::newRow("pretrigger product beyond 32 bits") << 3 << 10000000.0 << 100000 << 50000;
        // A zero or negative time gives the minimum of one sample.
        QTest::newRow("zero time asks for one sample") << 0 << 312500.0 << 0 << 1;
        QTest::newRow("negative time") << -5 << 312500.0 << 0 << 1;
    }
    void recordLength()
    {
        QFETCH(int, timeMs);
        QFETCH(double, frequency);
        QFETCH(int, pretrigger);
        QFETCH(int, expected);
        QCOMPARE(RecordLengthFor(timeMs, frequency, pretrigger), expected);
    }

    // The configured frequency is kept up to the maximum and cut to the maximum above it.
    void frequencyCut_data()
    {
        QTest::addColumn<double>("configured");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("expected");
        QTest::newRow("below the maximum: unchanged") << 10e6 << 50e6 << 10e6;
        QTest::newRow("at the maximum") << 50e6 << 50e6 << 50e6;
        QTest::newRow("above: cut") << 60e6 << 50e6 << 50e6;
    }
    void frequencyCut()
    {
        QFETCH(double, configured);
        QFETCH(double, maximum);
        QFETCH(double, expected);
        QCOMPARE(LimitSampleFrequency(configured, maximum), expected);
    }

    // A length reported by the device is kept within 1 to 50000, so 131072 becomes 50000 and 0
    // becomes 1.
    void usableLength_data()
    {
        QTest::addColumn<quint64>("reported");
        QTest::addColumn<int>("expected");
        QTest::newRow("normal") << quint64(3438) << 3438;
        QTest::newRow("more than the buffers hold") << quint64(131072) << 50000;
        QTest::newRow("zero") << quint64(0) << 1;
    }
    void usableLength()
    {
        QFETCH(quint64, reported);
        QFETCH(int, expected);
        QCOMPARE(UsableRecordLength(reported), expected);
    }
};

// The guiless form is enough, since no window is needed here.
QTEST_GUILESS_MAIN(TstScopeTiming)
#include "tst_scopetiming.moc"
