// A curve against a reference: the look-up in log-current, the figures and the verdict.
#include "analysis/referencecompare.h"

#include <QtTest>
#include <cmath>

using Values = QList<double>;

namespace
{

// A varistor-like reference: current rising by decades over a small voltage step.
struct Points {
    Values U, I;
};

Points varistor(int n, double scaleU = 1.0)
{
    Points p;
    for (int k = 0; k < n; ++k) {
        const double i = 1e-6 * std::pow(10.0, 4.0 * k / (n - 1)); // 1 µA .. 10 mA
        p.I << i;
        p.U << scaleU * 500.0 * std::pow(i / 1e-6, 1.0 / 30.0);
    }
    return p;
}

analysis::ReferenceCurve makeRef(const Points &p)
{
    return analysis::ReferenceCurve(p.U.data(), p.I.data(), int(p.U.size()));
}

} // namespace

class TstReferenceCompare : public QObject
{
    Q_OBJECT

private slots:
    void verdict_data()
    {
        QTest::addColumn<Values>("refU");
        QTest::addColumn<Values>("refI");
        QTest::addColumn<Values>("curveU");
        QTest::addColumn<Values>("curveI");
        QTest::addColumn<double>("tolerance");
        QTest::addColumn<int>("compared");
        QTest::addColumn<double>("maxPercent");
        QTest::addColumn<QString>("verdict");

        const Points ref = varistor(20);
        const Points higher = varistor(20, 1.05);
        QTest::newRow("identical")
            << ref.U << ref.I << ref.U << ref.I << 10.0 << 20 << 0.0 << "i.O.";
        QTest::newRow("5 % higher, 10 % tolerance")
            << ref.U << ref.I << higher.U << higher.I << 10.0 << 20 << 5.0 << "i.O.";
        QTest::newRow("5 % higher, 4 % tolerance")
            << ref.U << ref.I << higher.U << higher.I << 4.0 << 20 << 5.0 << "n.i.O.";
        QTest::newRow("5 % higher, exactly 5 % tolerance")
            << ref.U << ref.I << higher.U << higher.I << 5.0 << 20 << 5.0 << "i.O.";
        QTest::newRow("5 % lower keeps its sign")
            << ref.U << ref.I << varistor(20, 0.95).U << ref.I << 10.0 << 20 << -5.0 << "i.O.";

        // Curve currents all above the reference's span: nothing to compare.
        Values above;
        for (double i : ref.I)
            above << i * 1e5;
        QTest::newRow("no overlap")
            << ref.U << ref.I << ref.U << above << 10.0 << 0 << 0.0 << "\u2014";
        QTest::newRow("four points overlap")
            << ref.U << ref.I << ref.U.mid(0, 4) << ref.I.mid(0, 4) << 10.0 << 4 << 0.0 << "\u2014";
        QTest::newRow("five points overlap")
            << ref.U << ref.I << ref.U.mid(0, 5) << ref.I.mid(0, 5) << 10.0 << 5 << 0.0 << "i.O.";

        // Unsorted, with two points on the same current (900 V and 1100 V merge into 1000 V).
        const Values dupU{1100, 100, 300, 900, 200};
        const Values dupI{1e-3, 1e-5, 1e-2, 1e-3, 1e-4};
        QTest::newRow("unsorted reference with duplicates")
            << dupU << dupI << Values{100, 200, 1000, 300, 1000, 250}
            << Values{1e-5, 1e-4, 1e-3, 1e-2, 1e-3, 1e-4} << 10.0 << 6 << 25.0 << "n.i.O.";

        // One reference point spans only its own current.
        QTest::newRow("single reference point")
            << Values{500} << Values{1e-3} << Values{500, 510, 520, 530, 540, 550}
            << Values{1e-3, 1e-3, 2e-3, 3e-3, 1e-3, 1e-3} << 10.0 << 4 << 10.0 << "\u2014";

        // Unusable values are left out on both sides: no current, negative current, NaN.
        QTest::newRow("bad values ignored")
            << Values{qQNaN(), 100, 200, 50, 999} << Values{1e-4, 1e-5, 1e-3, 0, -1e-4}
            << Values{100, 150, 200, qQNaN(), 150, 150, 150}
            << Values{1e-5, 1e-4, 1e-3, 1e-4, 0, 1e-4, 1e-4} << 10.0 << 5 << 0.0 << "i.O.";
    }

    void verdict()
    {
        QFETCH(Values, refU);
        QFETCH(Values, refI);
        QFETCH(Values, curveU);
        QFETCH(Values, curveI);
        QFETCH(double, tolerance);
        const analysis::ReferenceCurve ref(refU.data(), refI.data(), int(refU.size()));
        const analysis::DeviationFigures f =
            analysis::CompareWithReference(ref, curveU.data(), curveI.data(), int(curveU.size()));
        QTEST(f.compared, "compared");
        QFETCH(double, maxPercent);
        QVERIFY2(std::abs(f.maxPercent - maxPercent) < 1e-9,
                 qPrintable(QString::number(f.maxPercent, 'g', 17)));
        QTEST(analysis::VerdictText(analysis::VerdictFor(f, tolerance)), "verdict");
    }

    // Between two points the voltage is linear in log-current: halfway in decades is halfway
    // in voltage (linear in current it would be 109 V at 10 mA).
    void logInterpolation()
    {
        const Values U{100, 200}, I{1e-3, 100e-3};
        const analysis::ReferenceCurve ref(U.data(), I.data(), 2);
        double u = 0;
        QVERIFY(ref.voltageAt(10e-3, u));
        QCOMPARE(u, 150.0);
        QVERIFY(ref.voltageAt(1e-3, u));
        QCOMPARE(u, 100.0);
        QVERIFY(ref.voltageAt(100e-3, u));
        QCOMPARE(u, 200.0);
        QVERIFY(!ref.voltageAt(0.999e-3, u));
        QVERIFY(!ref.voltageAt(100.001e-3, u));
    }

    // Figures over a known set: deviations +2, -4, +1, -1, 0 %.
    void figures()
    {
        const Values U{100, 200}, I{1e-3, 100e-3};
        const analysis::ReferenceCurve ref(U.data(), I.data(), 2);
        const Values cu{102, 144, 202, 99, 100}, ci{1e-3, 10e-3, 100e-3, 1e-3, 1e-3};
        const analysis::DeviationFigures f =
            analysis::CompareWithReference(ref, cu.data(), ci.data(), 5);
        QCOMPARE(f.compared, 5);
        QVERIFY(std::abs(f.maxPercent + 4.0) < 1e-9);
        QCOMPARE(f.currentAtMax, 10e-3);
        QVERIFY(std::abs(f.rmsPercent - std::sqrt((4 + 16 + 1 + 1 + 0) / 5.0)) < 1e-9);
        QCOMPARE(analysis::VerdictFor(f, 4.0), analysis::Verdict::Pass);
        QCOMPARE(analysis::VerdictFor(f, 3.9), analysis::Verdict::Fail);
    }

    // The live curve in its own units (kV, mA) against a reference in volts and amperes.
    void unitFactors()
    {
        const Points ref = varistor(10);
        Values kV, mA;
        for (int k = 0; k < ref.U.size(); ++k) {
            kV << ref.U[k] / 1000 * 1.03;
            mA << ref.I[k] * 1000;
        }
        const analysis::DeviationFigures f = analysis::CompareWithReference(
            makeRef(ref), kV.data(), mA.data(), int(kV.size()), 1000, 0.001);
        QCOMPARE(f.compared, 10);
        QVERIFY(std::abs(f.maxPercent - 3.0) < 1e-9);
    }

    // Below the knee the current read is noise: a few codes at any voltage, different in every
    // series. The floor (a share of the reference's highest current) keeps those points out.
    void currentFloor_data()
    {
        QTest::addColumn<double>("share");
        QTest::addColumn<int>("compared");
        QTest::addColumn<QString>("verdict");
        // Varistor points from 1 µA to 10 mA (20 points, 0.21 decades apart): 2 % of 10 mA
        // is 200 µA, so the top 9 points (from 207 µA) remain.
        QTest::newRow("no floor: noise compared") << 0.0 << 28 << "n.i.O.";
        QTest::newRow("2 %") << 0.02 << 9 << "i.O.";
        QTest::newRow("floor on a point: the point stays")
            << 1e-6 * std::pow(10.0, 4.0 * 13 / 19) / 10e-3 << 7 << "i.O.";
        QTest::newRow("everything below the top point") << 0.999 << 1 << "\u2014";
        QTest::newRow("share of 1 or more: no floor") << 1.0 << 28 << "n.i.O.";
        QTest::newRow("negative share: no floor") << -0.02 << 28 << "n.i.O.";
        QTest::newRow("NaN share: no floor") << qQNaN() << 28 << "n.i.O.";
    }

    void currentFloor()
    {
        QFETCH(double, share);
        // Reference and curve: the same varistor, each with its own noise points of one to
        // three 0.5 µA codes from 0 to 1400 V, where the element carries nothing.
        Points ref = varistor(20), cur = varistor(20);
        for (int k = 0; k < 8; ++k) {
            ref.U << 100.0 + 160 * k;
            ref.I << 0.5e-6 * (1 + k % 3);
            cur.U << 1400.0 - 160 * k;
            cur.I << 0.5e-6 * (1 + k % 3);
        }
        const analysis::ReferenceCurve r(ref.U.data(), ref.I.data(), int(ref.U.size()), share);
        const analysis::DeviationFigures f =
            analysis::CompareWithReference(r, cur.U.data(), cur.I.data(), int(cur.U.size()));
        QTEST(f.compared, "compared");
        QTEST(analysis::VerdictText(analysis::VerdictFor(f, 10.0)), "verdict");
        if (share > 0 && share < 1) {
            QCOMPARE(r.floorCurrent(), share * 10e-3);
            QVERIFY(r.minCurrent() >= r.floorCurrent());
        } else {
            QCOMPARE(r.floorCurrent(), 0.0);
        }
    }

    // An element that never conducts where the reference does passes the band on the wrong
    // side: once its curve went past the band's upper edge at the span's lowest current (here
    // 1000 V at 0.1 mA, the edge 1100 V at 10 %) with no point at that current yet, it fails.
    void nonConducting_data()
    {
        QTest::addColumn<Values>("curveU");
        QTest::addColumn<Values>("curveI");
        QTest::addColumn<double>("tolerance");
        QTest::addColumn<int>("compared");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("reason");
        Values rampU, openI;
        for (int u = 100; u <= 1500; u += 100) {
            rampU << u;
            openI << u / 1e13; // 1e13 Ohm: 0.15 nA at 1500 V
        }
        QTest::newRow("open element past the edge") << rampU << openI << 10.0 << 0 << "n.i.O."
                                                    << "leitet nicht im Referenzbereich";
        QTest::newRow("open element stopped at the edge")
            << rampU.mid(0, 11) << openI.mid(0, 11) << 10.0 << 0 << "\u2014"
            << "weniger als 5 Punkte verglichen";
        // The knee 25 % higher: 1200 V still below 0.1 mA.
        const Values kneeU{500, 1000, 1200, 1250, 1375, 1500};
        const Values kneeI{1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2};
        QTest::newRow("knee 25 % higher") << kneeU << kneeI << 10.0 << 3 << "n.i.O."
                                          << "leitet nicht im Referenzbereich";
        // With 30 % the edge lies at 1300 V: not past it, three points compared.
        QTest::newRow("knee 25 % higher, 30 % tolerance") << kneeU << kneeI << 30.0 << 3 << "\u2014"
                                                          << "weniger als 5 Punkte verglichen";
        // The element itself: below the span up to 1080 V, then on the reference.
        QTest::newRow("conducting element")
            << Values{500, 900, 1080, 1000, 1050, 1100, 1150, 1200}
            << Values{1e-7, 1e-6, 1e-5, 1e-4, std::sqrt(1e-7), 1e-3, std::sqrt(1e-5), 1e-2} << 10.0
            << 5 << "i.O."
            << "";
        // A point without current after the element has conducted is no open element.
        QTest::newRow("no current after conducting")
            << Values{1000, 1050, 1100, 1150, 1200, 1500}
            << Values{1e-4, std::sqrt(1e-7), 1e-3, std::sqrt(1e-5), 1e-2, 0} << 10.0 << 5 << "i.O."
            << "";
        QTest::newRow("deviation") << Values{1000, 1100, 1200, 1000, 1400}
                                   << Values{1e-4, 1e-3, 1e-2, 1e-4, 1e-2} << 10.0 << 5 << "n.i.O."
                                   << "Abweichung über der Toleranz";
    }

    void nonConducting()
    {
        QFETCH(Values, curveU);
        QFETCH(Values, curveI);
        QFETCH(double, tolerance);
        const Values refU{1000, 1100, 1200}, refI{1e-4, 1e-3, 1e-2};
        const analysis::ReferenceCurve ref(refU.data(), refI.data(), 3);
        QCOMPARE(ref.minCurrent(), 1e-4);
        const analysis::DeviationFigures f =
            analysis::CompareWithReference(ref, curveU.data(), curveI.data(), int(curveU.size()));
        QTEST(f.compared, "compared");
        QTEST(analysis::VerdictText(analysis::VerdictFor(f, tolerance)), "verdict");
        QTEST(analysis::VerdictReason(f, tolerance), "reason");
    }

    // Point by point gives what the whole curve gives; a new series starts again.
    void trackerFollowsGrowingCurve()
    {
        const Points ref = varistor(30);
        const Points cur = varistor(30, 1.02);
        const analysis::ReferenceCurve r = makeRef(ref);
        analysis::DeviationTracker t;
        for (int n = 0; n <= 30; n += 7)
            t.update(r, cur.U.data(), cur.I.data(), n, 1, 1);
        t.update(r, cur.U.data(), cur.I.data(), 30, 1, 1);
        const analysis::DeviationFigures whole =
            analysis::CompareWithReference(r, cur.U.data(), cur.I.data(), 30);
        QCOMPARE(t.figures().compared, 30);
        QCOMPARE(t.figures().maxPercent, whole.maxPercent);
        QCOMPARE(t.figures().rmsPercent, whole.rmsPercent);

        t.update(r, ref.U.data(), ref.I.data(), 3, 1, 1); // shorter: a new series
        QCOMPARE(t.figures().compared, 3);
        QCOMPARE(t.figures().maxPercent, 0.0);
        t.update(r, cur.U.data(), cur.I.data(), 3, 1, 1, true); // same length, moved on
        QCOMPARE(t.figures().compared, 3);
        QVERIFY(std::abs(t.figures().maxPercent - 2.0) < 1e-9);
        t.update(r, cur.U.data(), cur.I.data(), -1, 1, 1); // CurveLastIndex -1
        QCOMPARE(t.figures().compared, 0);
    }
};

QTEST_APPLESS_MAIN(TstReferenceCompare)
#include "tst_referencecompare.moc"
