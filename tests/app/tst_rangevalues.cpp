// The values derived from a range text: unit, number and decimals, and the limit value.
#include "app/rangevalues.h"

#include <QtTest>

class TstRangeValues : public QObject
{
    Q_OBJECT

private slots:
    // In these rows the number of decimals follows the number: 1 gives 3, 10 or 20 gives 2, 100 to
    // 500 gives 1, and no number gives 3.
    void derive_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("decimals");
        // clang-format off
        QTest::newRow("10 µA")   << "10 µA"  << "µA" << 10  << 2;
        QTest::newRow("1 mA")    << "1 mA"   << "mA" << 1   << 3;
        QTest::newRow("500 µA")  << "500 µA" << "µA" << 500 << 1;
        QTest::newRow("100 mA")  << "100 mA" << "mA" << 100 << 1;
        QTest::newRow("200 V")   << "200 V"  << "V"  << 200 << 1;
        QTest::newRow("1 kV")    << "1 kV"   << "kV" << 1   << 3;
        // Blanks and tabs are dropped everywhere, inside the number and the unit as well, before
        // the digits are split from the unit.
        QTest::newRow("blanks around and inside") << "  2 0\tk V " << "kV" << 20 << 2;
        QTest::newRow("no digits")  << "Aus" << "Aus" << 0 << 3;
        QTest::newRow("empty")      << ""    << ""    << 0 << 3;
        QTest::newRow("number too long for 32 bits") << "99999999999 V" << "V" << 0 << 3;
        // The largest int still parses. The row above, which has more digits than an int can hold,
        // falls back to 0 with 3 decimals.
        QTest::newRow("largest 32-bit number") << "2147483647 V" << "V" << 2147483647 << 1;
        // clang-format on
        QTest::newRow("unit cut at 255") << (QStringLiteral("1 ") + QString(300, u'x'))
                                         << QString(app::MaxUnitLength, u'x') << 1 << 3;
    }
    void derive()
    {
        QFETCH(QString, text);
        const app::RangeValues got = app::DeriveRangeValues(text);
        QTEST(got.unit, "unit");
        QTEST(got.number, "number");
        QTEST(got.decimals, "decimals");
    }

    // The limit is percent * number / 100. For example, 80 % of 10 is 8.0 and 80 % of 1 is 0.8.
    void limitValue_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("number");
        QTest::addColumn<double>("expected");
        QTest::newRow("80 % of 10 µA") << 80 << 10 << 8.0;
        QTest::newRow("80 % of 1 mA") << 80 << 1 << 0.8;
        QTest::newRow("no range number") << 80 << 0 << 0.0;
        // 100 * 2147483647 does not fit in an int, yet the result must be exact, so the product
        // cannot be formed in 32 bits.
        QTest::newRow("no 32-bit overflow") << 100 << 2147483647 << 2147483647.0;
    }
    void limitValue()
    {
        QFETCH(int, percent);
        QFETCH(int, number);
        QTEST(app::LimitValue(percent, number), "expected");
    }
};

QTEST_GUILESS_MAIN(TstRangeValues)
#include "tst_rangevalues.moc"
