// The element's figures on synthetic curves, their limits and the one verdict over all checks.
// Expected values come from each model's closed form, worked out by hand beside each row.
#include "analysis/elementfigures.h"
#include "analysis/figurecheck.h"

#include <QtTest>
#include <cmath>
#include <functional>

using Values = QList<double>;

namespace
{

const double NR = analysis::NotReached;

struct Curve {
    Values U, I;
};

// A ramp from `step` volts up to `top` in steps of `step`, current from the model.
Curve ramp(double step, double top, const std::function<double(double)> &model)
{
    Curve c;
    for (double u = step; u <= top + 1e-9; u += step) {
        c.U << u;
        c.I << model(u);
    }
    return c;
}

// Metal-oxide varistor: 1 mA at 1500 V, alpha 30.
double varistor(double u)
{
    return 1e-3 * std::pow(u / 1500.0, 30.0);
}
// The varistor from 20 V to 1500 V with a few codes of noise (0.5 µA steps) on every point,
// some negative, the lowest -2 codes (-1 µA at 100 V, where the varistor carries 5e-39 A):
// below the knee the current read is that noise alone.
Curve noisyVaristor()
{
    Curve c;
    const double codes[] = {1, -1, 0, 2, -2, 1, 0};
    for (int k = 0; k < 75; ++k) {
        c.U << 20.0 * (k + 1);
        c.I << varistor(c.U.back()) + 0.5e-6 * codes[k % 7];
    }
    return c;
}

// Suppressor diode: breakdown at 800 V, 1 MOhm slope, 1 nA leakage below.
double diode(double u)
{
    return u > 800 ? (u - 800) / 1e6 : 1e-9 * u / 800;
}

// 50 %, 10 %, 50 % of a 1 mA range; ULeck 80 % of UBeiIref.
analysis::FigureTargets rangeTargets()
{
    analysis::FigureTargets t;
    t.Iref = 0.5e-3;
    t.Ialpha1 = 0.1e-3;
    t.Ialpha2 = 0.5e-3;
    t.uLeckRelative = true;
    t.uLeck = 0.8;
    return t;
}

bool near(double got, double want, double relTol)
{
    if (std::isnan(want)) return std::isnan(got);
    return std::abs(got - want) <= relTol * std::abs(want);
}

QString show(double v)
{
    return QString::number(v, 'g', 10);
}

} // namespace

Q_DECLARE_METATYPE(analysis::FigureTargets)

class TstElementFigures : public QObject
{
    Q_OBJECT

private slots:
    void figures_data()
    {
        QTest::addColumn<Values>("U");
        QTest::addColumn<Values>("I");
        QTest::addColumn<analysis::FigureTargets>("targets");
        // Expected value and relative tolerance of each figure; NaN: "nicht erreicht".
        QTest::addColumn<double>("uBeiIref");
        QTest::addColumn<double>("iLeck");
        QTest::addColumn<double>("alpha");
        QTest::addColumn<double>("rDyn");
        QTest::addColumn<double>("tolU");     // relative, UBeiIref
        QTest::addColumn<double>("tolOther"); // relative, alpha and RDyn
        QTest::addColumn<double>("tolLeck");  // amperes, ILeck
        const analysis::FigureTargets t = rangeTargets();

        // U(I) = 1500 V * (I / 1 mA)^(1/30): U(0.5 mA) = 1465.73995 V, U(0.1 mA) = 1389.17809 V;
        // alpha 30 by construction; RDyn = (1465.73995 - 1389.17809) V / 0.4 mA = 191404.65 Ohm;
        // ILeck at 0.8 * U(0.5 mA): 0.5 mA * 0.8^30 = 6.18970e-7 A. Ramp of 20 V to 1500 V.
        const Curve var = ramp(20, 1500, varistor);
        QTest::newRow("varistor") << var.U << var.I << t << 1465.73995 << 6.18970e-7 << 30.0
                                  << 191404.65 << 0.005 << 0.02 << 1.2e-8;
        // The same with a few codes of noise (see noisyVaristor): ILeck (0.62 µA) lies below
        // the noise's 1 µA and is given as that bound only (leakageInNoise).
        const Curve noisy = noisyVaristor();
        QTest::newRow("varistor, noisy low end") << noisy.U << noisy.I << t << 1465.73995 << NR
                                                 << 30.0 << 191404.65 << 0.005 << 0.02 << 0.0;
        // Diode, 17 V steps (no target on a point): U(I) = 800 V + I * 1 MOhm; U(0.5 mA) =
        // 1300 V, U(0.1 mA) = 900 V, RDyn 1 MOhm, alpha = ln 5 / ln(1300/900) = 4.376746;
        // ILeck at 1040 V = 240 µA.
        const Curve dio = ramp(17, 1598, diode);
        QTest::newRow("suppressor diode") << dio.U << dio.I << t << 1300.0 << 2.4e-4 << 4.376746
                                          << 1e6 << 0.005 << 0.02 << 4.8e-6;
        // 2 MOhm: 1000 V at 0.5 mA, 200 V at 0.1 mA, alpha 1, ILeck at 800 V = 0.4 mA.
        const Curve res = ramp(17, 1598, [](double u) { return u / 2e6; });
        QTest::newRow("resistor") << res.U << res.I << t << 1000.0 << 4e-4 << 1.0 << 2e6 << 0.005
                                  << 0.02 << 8e-6;
        // An open element carries 0.16 nA at 1600 V: nothing is reached, also not ILeck,
        // whose voltage follows UBeiIref.
        const Curve open = ramp(20, 1600, [](double u) { return u / 1e13; });
        QTest::newRow("open element")
            << open.U << open.I << t << NR << NR << NR << NR << 0.005 << 0.02 << 0.0;
        // With an absolute leakage voltage of 1000 V the open element gives 1000 V / 1e13 Ohm.
        analysis::FigureTargets absolute = t;
        absolute.uLeckRelative = false;
        absolute.uLeck = 1000;
        QTest::newRow("open element, ULeck 1000 V")
            << open.U << open.I << absolute << NR << 1e-10 << NR << NR << 0.005 << 0.02 << 2e-12;
        // A short: 10 Ohm carries 2 A at the first point, the limit stop ends it there. No
        // figure was crossed from below.
        QTest::newRow("short") << Values{20} << Values{2.0} << t << NR << NR << NR << NR << 0.005
                               << 0.02 << 0.0;
        // The varistor stopped at 1400 V: 0.1 mA passed (1389 V), 0.5 mA not.
        const Curve early = ramp(20, 1400, varistor);
        QTest::newRow("stopped early")
            << early.U << early.I << t << NR << NR << NR << NR << 0.005 << 0.02 << 0.0;
        // Targets on curve points: 0.5 mA at 1450 V, 0.1 mA at 1400 V; alpha = ln 5 /
        // ln(1450/1400) = 45.864274, RDyn = 50 V / 0.4 mA = 125000 Ohm; ILeck at 1160 V
        // between (1000 V, 1 µA) and (1200 V, 10 µA), log-log: 1 µA * 10^(ln 1.16 / ln 1.2) =
        // 6.517128 µA.
        QTest::newRow("targets on curve points")
            << Values{1000, 1200, 1400, 1450, 1500} << Values{1e-6, 1e-5, 1e-4, 5e-4, 1e-3} << t
            << 1450.0 << 6.517128e-6 << 45.864274 << 125000.0 << 1e-9 << 1e-6 << 1e-12;
    }

    void figures()
    {
        QFETCH(Values, U);
        QFETCH(Values, I);
        QFETCH(analysis::FigureTargets, targets);
        QFETCH(double, uBeiIref);
        QFETCH(double, iLeck);
        QFETCH(double, alpha);
        QFETCH(double, rDyn);
        QFETCH(double, tolU);
        QFETCH(double, tolOther);
        QFETCH(double, tolLeck);
        QVERIFY(U.size() == I.size() && !U.isEmpty());
        const analysis::ElementFigures f =
            analysis::ComputeFigures(targets, U.data(), I.data(), int(U.size()));
        QVERIFY2(near(f.UBeiIref, uBeiIref, tolU), qPrintable(show(f.UBeiIref)));
        QVERIFY2(std::isnan(iLeck) ? std::isnan(f.ILeck) : std::abs(f.ILeck - iLeck) <= tolLeck,
                 qPrintable(show(f.ILeck)));
        QVERIFY2(near(f.Alpha, alpha, tolOther), qPrintable(show(f.Alpha)));
        QVERIFY2(near(f.RDyn, rDyn, tolOther), qPrintable(show(f.RDyn)));
        // Where it was taken: the upper bracketing point lies at or above the target.
        if (analysis::Reached(f.UBeiIref)) {
            QVERIFY(f.atIref.point >= 0 && I[f.atIref.point] >= targets.Iref);
            QVERIFY(f.atIref.point == 0 || I[f.atIref.point - 1] < targets.Iref);
        } else {
            QCOMPARE(f.atIref.point, -1);
        }

        // Point by point, as the plot step feeds it, gives the same figures.
        analysis::FigureTracker tr;
        tr.setTargets(targets);
        for (int n = 0; n <= int(U.size()); n += 3)
            tr.update(U.data(), I.data(), n, 1, 1);
        tr.update(U.data(), I.data(), int(U.size()), 1, 1);
        QCOMPARE(tr.seen(), int(U.size()));
        for (auto [got, want] :
             {std::pair{tr.figures().UBeiIref, f.UBeiIref}, std::pair{tr.figures().ILeck, f.ILeck},
              std::pair{tr.figures().ILeckBound, f.ILeckBound},
              std::pair{tr.figures().Alpha, f.Alpha}, std::pair{tr.figures().RDyn, f.RDyn}})
            QVERIFY2(std::isnan(want) ? std::isnan(got) : got == want, qPrintable(show(got)));
    }

    // The live curve in kV and mA gives the figures in volts and amperes; a new (shorter)
    // series starts again and forgets what the last one reached.
    void unitsAndNewSeries()
    {
        const Curve var = ramp(20, 1500, varistor);
        Values kV, mA;
        for (qsizetype k = 0; k < var.U.size(); ++k) {
            kV << var.U[k] / 1000;
            mA << var.I[k] * 1000;
        }
        analysis::FigureTracker tr;
        tr.setTargets(rangeTargets());
        tr.update(kV.data(), mA.data(), int(kV.size()), 1000, 1e-3);
        QVERIFY(near(tr.figures().UBeiIref, 1465.73995, 0.005));
        tr.update(kV.data(), mA.data(), 10, 1000, 1e-3);
        QCOMPARE(tr.seen(), 10);
        QVERIFY(std::isnan(tr.figures().UBeiIref));
        QVERIFY(std::isnan(tr.figures().ULeck));
    }

    // A leakage current read within the current channel's noise is never a value (never a
    // negative one): only the bound it lies below, the largest negative reading's size.
    void leakageInNoise_data()
    {
        QTest::addColumn<Values>("U");
        QTest::addColumn<Values>("I");
        QTest::addColumn<double>("uLeck"); // volts; 0: 80 % of UBeiIref
        QTest::addColumn<double>("iLeck"); // NaN: below the bound
        QTest::addColumn<double>("bound"); // NaN: resolved
        // Below the knee the readings are noise around zero, down to -2 µA at 400 V; 0.5 mA
        // lies on the point at 1250 V, so ULeck (80 %) is 1000 V, on a point: ILeck is that
        // point's reading.
        const Values U{200, 400, 600, 800, 1000, 1250, 1300};
        const auto at1000 = [](double i) {
            return Values{1e-6, -2e-6, 0.5e-6, -1e-6, i, 5e-4, 1e-3};
        };
        QTest::newRow("negative reading") << U << at1000(-0.7e-6) << 0.0 << NR << 2e-6;
        QTest::newRow("positive reading within the noise")
            << U << at1000(1.5e-6) << 0.0 << NR << 2e-6;
        QTest::newRow("reading as large as the noise") << U << at1000(2e-6) << 0.0 << NR << 2e-6;
        QTest::newRow("reading above the noise") << U << at1000(5e-6) << 0.0 << 5e-6 << NR;
        // 900 V between (800 V, -1 µA) and (1000 V, 1.5 µA), linear: 0.25 µA.
        QTest::newRow("between noise readings") << U << at1000(1.5e-6) << 900.0 << NR << 2e-6;
        // Without a negative reading the noise shows no reach: the reading stands.
        QTest::newRow("no negative reading")
            << U << Values{1e-6, 2e-6, 0.5e-6, 1e-6, 0.7e-6, 5e-4, 1e-3} << 0.0 << 0.7e-6 << NR;
        // A negative reading after the crossing (a discharge, a step of the unit) is not the
        // noise where the leakage was read.
        QTest::newRow("negative reading above ULeck")
            << Values{200, 400, 600, 800, 1000, 1250, 1300, 1350}
            << Values{1e-6, 2e-6, 0.5e-6, 1e-6, 0.7e-6, 5e-4, 1e-3, -3e-6} << 0.0 << 0.7e-6 << NR;
        const Curve noisy = noisyVaristor();
        // ULeck 1172.6 V between (1160 V, 0.447 µA - 0.5 µA) and (1180 V, 0.748 µA): 0.45 µA.
        QTest::newRow("varistor, noisy low end") << noisy.U << noisy.I << 0.0 << NR << 1e-6;
    }

    void leakageInNoise()
    {
        QFETCH(Values, U);
        QFETCH(Values, I);
        QFETCH(double, uLeck);
        QFETCH(double, iLeck);
        QFETCH(double, bound);
        analysis::FigureTargets t = rangeTargets();
        if (uLeck > 0) {
            t.uLeckRelative = false;
            t.uLeck = uLeck;
        }
        const analysis::ElementFigures f =
            analysis::ComputeFigures(t, U.data(), I.data(), int(U.size()));
        QVERIFY(f.atULeck.point > 0); // the leakage voltage was crossed
        QVERIFY2(near(f.ILeck, iLeck, 1e-12), qPrintable(show(f.ILeck)));
        QVERIFY2(near(f.ILeckBound, bound, 1e-12), qPrintable(show(f.ILeckBound)));
        QVERIFY2(near(analysis::FigureBound(f, analysis::Figure::ILeck), bound, 1e-12),
                 qPrintable(show(f.ILeckBound)));
        QVERIFY(!(f.ILeck < 0));
    }

    // A leakage below its bound B of 2 µA is judged on B, never passing on a reading the noise
    // could have made.
    void leakageLimits_data()
    {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("reason");
        const int lim = int(analysis::SeriesEnd::LimitStop),
                  run = int(analysis::SeriesEnd::Running);
        const QString unresolved =
            QStringLiteral("I Leck unter der Aufl\u00f6sung, Grenzwert nicht pr\u00fcfbar");
        QTest::newRow("max above the bound") << NR << 5e-6 << lim << "i.O."
                                             << "";
        QTest::newRow("max on the bound") << NR << 2e-6 << lim << "i.O."
                                          << "";
        QTest::newRow("max below the bound") << NR << 1e-6 << lim << "n.i.O." << unresolved;
        QTest::newRow("max below the bound, running")
            << NR << 1e-6 << run << "n.i.O." << unresolved;
        QTest::newRow("min on the bound") << 2e-6 << NR << lim << "n.i.O."
                                          << "I Leck unter Min";
        QTest::newRow("min above the bound") << 3e-6 << 10e-6 << lim << "n.i.O."
                                             << "I Leck unter Min";
        QTest::newRow("min below the bound") << 1e-6 << NR << lim << "n.i.O." << unresolved;
        QTest::newRow("min zero, max above") << 0.0 << 5e-6 << lim << "i.O."
                                             << "";
    }

    void leakageLimits()
    {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(int, end);
        const Values U{200, 400, 600, 800, 1000, 1250, 1300};
        const Values I{1e-6, -2e-6, 0.5e-6, -1e-6, -0.7e-6, 5e-4, 1e-3};
        const analysis::ElementFigures f =
            analysis::ComputeFigures(rangeTargets(), U.data(), I.data(), int(U.size()));
        QCOMPARE(f.ILeckBound, 2e-6);
        analysis::FigureLimits l;
        l[1] = {min, max};
        const analysis::CheckResult r = analysis::CheckLimits(f, l, analysis::SeriesEnd(end));
        QTEST(analysis::VerdictText(r.verdict), "verdict");
        QTEST(analysis::CheckReason(r), "reason");
    }

    void limits_data()
    {
        QTest::addColumn<Values>("U");
        QTest::addColumn<Values>("I");
        QTest::addColumn<int>("figure"); // the figure given limits
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<bool>("reached"); // false: the series stopped below 0.5 mA
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("reason");
        // The varistor above: UBeiIref 1465.74 V, ILeck 0.619 µA, alpha 30, RDyn 191 kOhm;
        // stopped at 1400 V it has not reached 0.5 mA.
        const Curve full = ramp(20, 1500, varistor), early = ramp(20, 1400, varistor);
        // 0.5 mA lies on the point at 1450 V: UBeiIref is exactly 1450 V.
        const Values pointsU{1000, 1200, 1400, 1450, 1500}, pointsI{1e-6, 1e-5, 1e-4, 5e-4, 1e-3};
        const int U = 0, IL = 1, A = 2, R = 3;
        const int run = int(analysis::SeriesEnd::Running),
                  lim = int(analysis::SeriesEnd::LimitStop),
                  top = int(analysis::SeriesEnd::RampEnd), op = int(analysis::SeriesEnd::Stopped);
        QTest::newRow("within") << full.U << full.I << U << 1400.0 << 1500.0 << true << lim
                                << "i.O."
                                << "";
        QTest::newRow("only min, within")
            << full.U << full.I << A << 25.0 << NR << true << lim << "i.O."
            << "";
        QTest::newRow("on the limit")
            << pointsU << pointsI << U << 1450.0 << 1450.0 << true << lim << "i.O."
            << "";
        QTest::newRow("above max")
            << full.U << full.I << U << NR << 1400.0 << true << lim << "n.i.O."
            << "U bei Iref über Max";
        QTest::newRow("below min")
            << full.U << full.I << R << 200e3 << NR << true << lim << "n.i.O."
            << "R dyn unter Min";
        QTest::newRow("leakage above max")
            << full.U << full.I << IL << NR << 0.5e-6 << true << lim << "n.i.O."
            << "I Leck über Max";
        QTest::newRow("not reached at the limit stop")
            << early.U << early.I << U << 1400.0 << 1500.0 << false << lim << "n.i.O."
            << "U bei Iref nicht erreicht";
        QTest::newRow("not reached at the ramp's end")
            << early.U << early.I << U << 1400.0 << NR << false << top << "n.i.O."
            << "U bei Iref nicht erreicht";
        QTest::newRow("not reached, stopped early")
            << early.U << early.I << U << 1400.0 << NR << false << op << "\u2014"
            << "U bei Iref nicht erreicht (Serie vorzeitig beendet)";
        QTest::newRow("not reached yet, running")
            << early.U << early.I << U << 1400.0 << NR << false << run << "\u2014"
            << "U bei Iref noch nicht erreicht";
        QTest::newRow("no limits") << full.U << full.I << -1 << NR << NR << true << lim << "\u2014"
                                   << "";
    }

    void limits()
    {
        QFETCH(Values, U);
        QFETCH(Values, I);
        QFETCH(int, figure);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(bool, reached);
        QFETCH(int, end);
        const analysis::ElementFigures f =
            analysis::ComputeFigures(rangeTargets(), U.data(), I.data(), int(U.size()));
        QCOMPARE(analysis::Reached(f.UBeiIref), reached);
        analysis::FigureLimits l;
        if (figure >= 0) l[size_t(figure)] = {min, max};
        const analysis::CheckResult r = analysis::CheckLimits(f, l, analysis::SeriesEnd(end));
        QCOMPARE(r.configured, figure >= 0);
        QTEST(analysis::VerdictText(r.verdict), "verdict");
        QTEST(analysis::CheckReason(r), "reason");
    }

    // Every figure is looked at in order: the first failing one is named, even behind one that
    // is still open; a limit that could not be read never passes.
    void limitsInOrder()
    {
        const Curve c = ramp(20, 1400, varistor); // UBeiIref, ILeck, alpha, RDyn missing
        const analysis::ElementFigures f =
            analysis::ComputeFigures(rangeTargets(), c.U.data(), c.I.data(), int(c.U.size()));
        QVERIFY(!analysis::Reached(f.UBeiIref));
        analysis::FigureLimits l;
        l[0] = {1400, NR};
        l[3] = {NR, 1e6};
        analysis::CheckResult r = analysis::CheckLimits(f, l, analysis::SeriesEnd::Stopped);
        QCOMPARE(r.verdict, analysis::Verdict::None);
        QCOMPARE(r.figure, 0);
        r = analysis::CheckLimits(f, l, analysis::SeriesEnd::LimitStop);
        QCOMPARE(analysis::CheckReason(r), QStringLiteral("U bei Iref nicht erreicht"));

        const Curve full = ramp(20, 1500, varistor);
        const analysis::ElementFigures g = analysis::ComputeFigures(
            rangeTargets(), full.U.data(), full.I.data(), int(full.U.size()));
        l = {};
        l[1].broken = true;
        l[2] = {NR, 20}; // alpha 30 fails behind the broken limit
        r = analysis::CheckLimits(g, l, analysis::SeriesEnd::LimitStop);
        QCOMPARE(analysis::CheckReason(r), QStringLiteral("Alpha über Max"));
        l[2] = {};
        r = analysis::CheckLimits(g, l, analysis::SeriesEnd::LimitStop);
        QCOMPARE(r.verdict, analysis::Verdict::None);
        QCOMPARE(analysis::CheckReason(r), QStringLiteral("I Leck: Grenzwert ungültig"));
    }

    void overall_data()
    {
        QTest::addColumn<bool>("refOn");
        QTest::addColumn<int>("ref");
        QTest::addColumn<bool>("limOn");
        QTest::addColumn<int>("lim");
        QTest::addColumn<QString>("overall");
        const int none = int(analysis::Verdict::None), pass = int(analysis::Verdict::Pass),
                  fail = int(analysis::Verdict::Fail);
        QTest::newRow("nothing configured") << false << none << false << none << "\u2014";
        QTest::newRow("reference i.O. alone") << true << pass << false << none << "i.O.";
        QTest::newRow("reference n.i.O. alone") << true << fail << false << none << "n.i.O.";
        QTest::newRow("reference — alone") << true << none << false << none << "\u2014";
        QTest::newRow("limits i.O. alone") << false << none << true << pass << "i.O.";
        QTest::newRow("limits n.i.O. alone") << false << none << true << fail << "n.i.O.";
        QTest::newRow("limits — alone") << false << none << true << none << "\u2014";
        QTest::newRow("both i.O.") << true << pass << true << pass << "i.O.";
        QTest::newRow("i.O. and n.i.O.") << true << pass << true << fail << "n.i.O.";
        QTest::newRow("n.i.O. and i.O.") << true << fail << true << pass << "n.i.O.";
        QTest::newRow("both n.i.O.") << true << fail << true << fail << "n.i.O.";
        QTest::newRow("i.O. and —") << true << pass << true << none << "\u2014";
        QTest::newRow("— and i.O.") << true << none << true << pass << "\u2014";
        QTest::newRow("— and n.i.O.") << true << none << true << fail << "n.i.O.";
        QTest::newRow("n.i.O. and —") << true << fail << true << none << "n.i.O.";
        QTest::newRow("both —") << true << none << true << none << "\u2014";
    }

    void overall()
    {
        QFETCH(bool, refOn);
        QFETCH(int, ref);
        QFETCH(bool, limOn);
        QFETCH(int, lim);
        const analysis::Verdict v = analysis::OverallVerdict({refOn, analysis::Verdict(ref)},
                                                             {limOn, analysis::Verdict(lim)});
        QTEST(analysis::VerdictText(v), "overall");
    }
};

QTEST_APPLESS_MAIN(TstElementFigures)
#include "tst_elementfigures.moc"
