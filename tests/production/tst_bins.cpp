// Sorting by classes: reading the class texts (hostile: refused with a reason, never altered)
// and which class an element lands in.
#include "production/bins.h"

#include <QTest>

using analysis::ElementFigures;
using analysis::Verdict;
using production::BinRule;
using production::Sorting;

// Registers Sorting and Verdict as Qt meta-types so that sort_data can use them as QTest column
// types and sort can fetch them.
Q_DECLARE_METATYPE(production::Sorting)
Q_DECLARE_METATYPE(analysis::Verdict)

class TstBins : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void sort_data();
    void sort();
};

// The figure column holds the int value of rule.figure: the accepted rows tie UBeiIref to 0, ILeck
// to 1, Alpha to 2 and RDyn to 3. The figure, min and max columns are only read when ok is true.
void TstBins::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("figure");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<QString>("why");
    QTest::newRow("volts") << "UBeiIref 780 820" << true << 0 << 780.0 << 820.0 << QString();
    // Blanks and a tab around the fields are skipped, and a decimal comma reads as a point, so
    // "25,5" gives 25.5.
    QTest::newRow("comma, blanks")
        << "  Alpha\t25,5   40 " << true << 2 << 25.5 << 40.0 << QString();
    QTest::newRow("amperes") << "ILeck 0 1e-5" << true << 1 << 0.0 << 1e-5 << QString();
    // Equal bounds are accepted, so a class may hold a single value. Only a min strictly above max
    // is refused.
    QTest::newRow("equal bounds") << "RDyn 5 5" << true << 3 << 5.0 << 5.0 << QString();
    QTest::newRow("min above max")
        << "UBeiIref 820 780" << false << 0 << 0.0 << 0.0
        << QStringLiteral("Klasse \"UBeiIref 820 780\": Min ist größer als Max");
    // Figure names are matched with case: "Ubeiiref" differs from a known name only in case and is
    // still refused.
    QTest::newRow("unknown figure")
        << "Ubeiiref 1 2" << false << 0 << 0.0 << 0.0
        << QStringLiteral("Klasse \"Ubeiiref 1 2\": unbekannter Kennwert \"Ubeiiref\"");
    QTest::newRow("not a number")
        << "UBeiIref 7x0 820" << false << 0 << 0.0 << 0.0
        << QStringLiteral("Klasse \"UBeiIref 7x0 820\": Min und Max müssen Zahlen sein");
    // "inf" gets the same reason as a malformed number, so both bounds must be finite.
    QTest::newRow("infinite") << "UBeiIref 1 inf" << false << 0 << 0.0 << 0.0
                              << QStringLiteral(
                                     "Klasse \"UBeiIref 1 inf\": Min und Max müssen Zahlen sein");
    // Fewer than three fields gives the usage reason, which quotes a valid example.
    QTest::newRow("one bound") << "UBeiIref 780" << false << 0 << 0.0 << 0.0
                               << QStringLiteral("Klasse \"UBeiIref 780\": erwartet wird "
                                                 "Kennwert, Min und Max (z. B. \"UBeiIref 780 "
                                                 "820\")");
}

void TstBins::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    BinRule rule;
    QString why;
    // ParseBinRule returns whether the text was read and fills either rule or why. On refusal only
    // why is checked, so rule's contents are then not part of the contract.
    QCOMPARE(production::ParseBinRule(text, rule, why), ok);
    if (ok) {
        QFETCH(int, figure);
        QFETCH(double, min);
        QFETCH(double, max);
        QCOMPARE(int(rule.figure), figure);
        QCOMPARE(rule.min, min);
        QCOMPARE(rule.max, max);
    } else {
        QTEST(why, "why");
    }
}

void TstBins::sort_data()
{
    QTest::addColumn<QStringList>("classes");
    QTest::addColumn<double>("uBeiIref");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<bool>("regularEnd");
    QTest::addColumn<Sorting>("expected");
    // The four texts are classes 1 to 4 in order. The empty third text leaves class 3 unused.
    // 749.9 to 750 leaves a gap between classes 1 and 2. Classes 2 and 4 share the edge 800.
    const QStringList three{"UBeiIref 700 749.9", "UBeiIref 750 800", "", "UBeiIref 800 900"};
    // This value stands for a UBeiIref the measurement never reached. The "not reached" row
    // expects it to sort into no class.
    const double nan = analysis::NotReached;
    QTest::newRow("class 1") << three << 720.0 << Verdict::Pass << true << Sorting{true, 1};
    // Lower bounds are inclusive: 750 lands in class 2.
    QTest::newRow("lower edge of 2") << three << 750.0 << Verdict::Pass << true << Sorting{true, 2};
    // 800 lies in class 2 and class 4 because both bounds are inclusive, and the lower class
    // number is taken. Verdict::None still sorts, while Fail does not.
    QTest::newRow("shared edge: first class wins")
        << three << 800.0 << Verdict::None << true << Sorting{true, 2};
    QTest::newRow("class 4 past the unused 3")
        << three << 850.0 << Verdict::Pass << true << Sorting{true, 4};
    QTest::newRow("in no class") << three << 910.0 << Verdict::Pass << true << Sorting{false, 0};
    // 749.95 falls between 749.9 and 750, so it is in no class and pass is false.
    QTest::newRow("in the gap") << three << 749.95 << Verdict::Pass << true << Sorting{false, 0};
    QTest::newRow("not reached") << three << nan << Verdict::None << true << Sorting{false, 0};
    QTest::newRow("verdict failed") << three << 720.0 << Verdict::Fail << true << Sorting{false, 0};
    // Even with a value inside class 1, a failed verdict or a series that did not end regularly
    // gives no sorting.
    QTest::newRow("cut short") << three << 720.0 << Verdict::Pass << false << Sorting{false, 0};
    // With no classes, a passing element is i.O. in bin 0. Empty texts count as no classes, even
    // when the figure was not reached.
    QTest::newRow("no classes, passed")
        << QStringList{} << 720.0 << Verdict::Pass << true << Sorting{true, 0};
    QTest::newRow("no classes, no checks")
        << QStringList{"", ""} << nan << Verdict::None << true << Sorting{true, 0};
    QTest::newRow("no classes, failed")
        << QStringList{} << 720.0 << Verdict::Fail << true << Sorting{false, 0};
    // One unreadable text makes the whole rule set sort nothing, although 720 fits the first
    // class.
    QTest::newRow("unreadable class sorts nothing")
        << QStringList{"UBeiIref 700 800", "UBeiIref x 900"} << 720.0 << Verdict::Pass << true
        << Sorting{false, 0};
}

void TstBins::sort()
{
    QFETCH(QStringList, classes);
    QFETCH(double, uBeiIref);
    QFETCH(Verdict, verdict);
    QFETCH(bool, regularEnd);
    QFETCH(Sorting, expected);
    ElementFigures f;
    f.UBeiIref = uBeiIref;
    // ParseBinRules takes the whole list, including empty texts, so a class keeps its position:
    // the text at index i is bin i + 1.
    const Sorting got =
        production::SortElement(f, verdict, regularEnd, production::ParseBinRules(classes));
    QCOMPARE(got.pass, expected.pass);
    QCOMPARE(got.bin, expected.bin);
}

QTEST_GUILESS_MAIN(TstBins)
#include "tst_bins.moc"
