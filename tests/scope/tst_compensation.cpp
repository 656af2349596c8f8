// Looping compensation on synthetic records of the simulator's element model: the estimate of
// C, what is left of the capacitive current, the conduction current it must not touch, the
// records it must leave alone, and the acquisition thread's slot and curve bookkeeping.
#include "core/curvewindow.h"
#include "core/samples.h"
#include "core/sharedstate.h"
#include "scope/compensatedrecord.h"
#include "scope/compensationstep.h"
#include "scope/compensationunits.h"
#include "synthrecord.h"

#include <QtTest>
#include <cmath>
#include <numeric>

using namespace scope;
using core::CompensationMark;

Q_DECLARE_METATYPE(CompensationMark)
Q_DECLARE_METATYPE(synth::Shot)

namespace
{

struct Run {
    synth::Record rec;
    RecordStats raw, comp;
    CompensationResult result;
    double pf = 0;

    Run(const synth::Shot &s, const QString &unitI, CompensationScratch &scratch) : rec(s)
    {
        raw = rec.convert();
        comp = raw;
        result = ConvertCompensated(rec.in, rec.arrays(), clip(), comp, scratch);
        pf = CapacitancePf(result.C, unitI, QStringLiteral("V"));
    }
    ClipLimits clip() const
    {
        return MakeClipLimits(rec.cal, rec.cal, rec.in.offsetU, rec.in.offsetI, rec.in.fU,
                              rec.in.fI);
    }
};

// RMS of the residual averaged over +-w samples: what is left of the capacitive current once
// the channels' white noise is averaged away.
double smoothedRms(const std::vector<double> &v, int from, int to, int w, int &count)
{
    double sum = 0;
    for (int k = from + w; k < to - w; ++k) {
        double s = 0;
        for (int j = -w; j <= w; ++j)
            s += v[size_t(k + j)];
        s /= 2 * w + 1;
        sum += s * s;
        ++count;
    }
    return sum;
}

} // namespace

class TstCompensation : public QObject
{
    Q_OBJECT
    CompensationScratch scratch;

private slots:
    // Records with a fit: the estimate, the residual capacitive current and the conduction
    // current at the voltage peak.
    void fits_data()
    {
        QTest::addColumn<synth::Shot>("shot");
        QTest::addColumn<QString>("unitI");
        QTest::addColumn<double>("noiseI"); // the current channel's noise, in its unit
        // Limit of the residual: the current channel's noise, unless the voltage channel's
        // noise carried into dU/dt is larger (a low voltage on a high range).
        QTest::addColumn<double>("residualLimit");

        synth::Shot cap;
        cap.element.varistor = false;
        QTest::newRow("capacitor 200 pF, 1 kV, 100 uA") << cap << "µA" << 0.1 << 0.1;
        synth::Shot low = cap;
        // The capacitive current alone fills a 10 µA range here; the 2 V of voltage noise on
        // the 2 kV range leave 1 % of it (in the 10 nA channel noise a 2 kV range cannot
        // resolve the slope any better).
        low.peakVolts = 160;
        low.currentRange = 10;
        QTest::newRow("capacitor at 160 V on 10 uA") << low << "µA" << 0.01 << 0.1;
        // "1 aus 1": the slope jumps from falling to rising at 10 ms. Left over here: 1.3 times
        // the current's noise (the slopes next to the jump are not sharpened).
        synth::Shot next = cap;
        next.everyHalfWave = true;
        QTest::newRow("capacitor, half-waves back to back") << next << "µA" << 0.1 << 0.15;
        synth::Shot nextLow = low;
        nextLow.everyHalfWave = true;
        QTest::newRow("back to back at 160 V on 10 uA") << nextLow << "µA" << 0.01 << 0.1;
        synth::Shot fast = cap;
        fast.length = 50000;
        fast.sampleFrequency = 50000 / 0.011;
        fast.seed = 9;
        QTest::newRow("capacitor, 50000 samples") << fast << "µA" << 0.1 << 0.1;

        synth::Shot var;
        var.peakVolts = 1450; // 362 µA at the crest, 91 µA capacitive at the start
        var.currentRange = 1;
        var.currentUnitAmps = 1e-3;
        var.seed = 3;
        QTest::newRow("varistor + 200 pF at the knee, 1 mA") << var << "mA" << 0.001 << 0.001;
        synth::Shot ac = var;
        ac.ac = true;
        ac.length = 6876; // 22 ms, as the AC timing takes a full period
        ac.seed = 4;
        QTest::newRow("varistor + 200 pF, full sine") << ac << "mA" << 0.001 << 0.001;
        synth::Shot small = var;
        small.element.c = 47e-12;
        small.peakVolts = 1300;
        small.currentRange = 100;
        small.currentUnitAmps = 1e-6;
        small.seed = 5;
        QTest::newRow("varistor + 47 pF below the knee, 100 uA") << small << "µA" << 0.1 << 0.1;
    }
    void fits()
    {
        QFETCH(synth::Shot, shot);
        QFETCH(QString, unitI);
        QFETCH(double, noiseI);
        QFETCH(double, residualLimit);
        Run r(shot, unitI, scratch);
        QCOMPARE(r.result.mark, CompensationMark::Applied);
        const double truePf = shot.element.c * 1e12;
        QVERIFY2(std::fabs(r.pf - truePf) <= 0.02 * truePf,
                 qPrintable(QStringLiteral("C = %1 pF").arg(r.pf)));
        const synth::Record &rec = r.rec;

        // What is left of the capacitive current, averaged over 0.1 ms, stays below the noise
        // of one current sample. Not judged here: 1.2 ms at the record's ends and around the
        // half-wave's end, where the slope cannot be sharpened (up to 1 % of the capacitive
        // current stays there).
        const int n = shot.length;
        const int edge = int(shot.sampleFrequency * 2 * DerivativeHalfWidthMs / 1000);
        const int w = std::max(1, int(shot.sampleFrequency * 0.00005));
        std::vector<double> residual(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k)
            residual[size_t(k)] =
                rec.I[size_t(k)] - rec.trueConduction[size_t(k)] - r.result.offset;
        const int kink = shot.ac ? n : int(shot.sampleFrequency * 0.010);
        int count = 0;
        double sum = smoothedRms(residual, edge, std::min(n - edge, kink - edge), w, count);
        if (kink < n) sum += smoothedRms(residual, kink + edge, n - edge, w, count);
        const double leftover = std::sqrt(sum / count);
        qInfo("C %.2f pF, leftover %.4g", r.pf, leftover);
        QVERIFY2(leftover < residualLimit, qPrintable(QStringLiteral("residual %1").arg(leftover)));
        double capMax = 0;
        for (double c : rec.trueCapacitive)
            capMax = std::max(capMax, std::fabs(c));
        // Nowhere between the record's ends, the end of the half-wave included, does more than
        // 2 % of the capacitive current stay behind: a slope smeared over the kink would leave
        // half of it there.
        double worst = 0;
        for (int k = edge; k < n - edge; ++k) {
            double s = 0;
            for (int j = -w; j <= w; ++j)
                s += residual[size_t(k + j)];
            worst = std::max(worst, std::fabs(s / (2 * w + 1)));
        }
        QVERIFY2(worst < 0.02 * capMax,
                 qPrintable(QStringLiteral("worst %1 of %2").arg(worst).arg(capMax)));
        // ... while the raw record carried the capacitive current in full.
        QVERIFY(capMax > 10 * noiseI);

        // The conduction current at the voltage peak survives within 1 %.
        const size_t m = size_t(r.comp.MaxIndex);
        const double truth = rec.trueConduction[m];
        if (shot.element.varistor && truth > 50 * noiseI)
            QVERIFY2(std::fabs(rec.I[m] - truth) <= 0.01 * truth,
                     qPrintable(QStringLiteral("%1 vs %2").arg(rec.I[m]).arg(truth)));
        // The statistics follow the compensated current.
        QCOMPARE(r.comp.IMax, *std::max_element(rec.I.begin(), rec.I.end()));
        QCOMPARE(r.comp.IMin, *std::min_element(rec.I.begin(), rec.I.end()));
    }

    // Records without a usable fit stay exactly as converted, with the reason.
    void leftRaw_data()
    {
        QTest::addColumn<synth::Shot>("shot");
        QTest::addColumn<CompensationMark>("mark");

        synth::Shot crest; // only the top of the wave: the element conducts throughout
        crest.phaseFrom = 1.0;
        crest.phaseTo = M_PI - 1.0;
        crest.peakVolts = 1450;
        crest.currentRange = 1;
        crest.currentUnitAmps = 1e-3;
        QTest::newRow("never leaves the conducting region")
            << crest << CompensationMark::FewSamples;

        synth::Shot clipped; // 63 µA of capacitive current on a 10 µA range
        clipped.element.varistor = false;
        clipped.currentRange = 10;
        QTest::newRow("current clipped wherever the element does not conduct")
            << clipped << CompensationMark::FewSamples;

        synth::Shot dc;
        dc.dcVolts = 500;
        QTest::newRow("DC") << dc << CompensationMark::NoSlope;
        synth::Shot dcClean = dc;
        dcClean.noise = 0;
        QTest::newRow("DC without noise") << dcClean << CompensationMark::NoSlope;
        synth::Shot none = dc;
        none.dcVolts = 0;
        QTest::newRow("no voltage") << none << CompensationMark::NoSlope;

        synth::Shot faint; // 2 V peak on a 2 kV range: the slope drowns in 2 V of noise
        faint.peakVolts = 2;
        faint.element.varistor = false;
        faint.currentRange = 10;
        QTest::newRow("slope in the noise") << faint << CompensationMark::NoSlope;

        synth::Shot tiny;
        tiny.length = 40;
        QTest::newRow("40 samples") << tiny << CompensationMark::FewSamples;
    }
    void leftRaw()
    {
        QFETCH(synth::Shot, shot);
        QFETCH(CompensationMark, mark);
        Run r(shot, QStringLiteral("µA"), scratch);
        QCOMPARE(r.result.mark, mark);
        synth::Record plain(shot);
        const RecordStats st = plain.convert();
        QVERIFY(r.rec.I == plain.I);
        QVERIFY(r.rec.Steps == plain.Steps);
        QCOMPARE(r.comp.MaxIndex, st.MaxIndex);
        QCOMPARE(r.comp.IMax, st.IMax);
        QVERIFY(!CompensationMarkText(mark).isEmpty());
    }

    // The compensated conversion in one pass against the record it leaves behind: voltage,
    // time and measured current exactly as ConvertRecord gives them, the steps from the
    // compensated values, and extremes, geometric candidate and maximum point as a plain scan
    // of them finds them (first sample, strict comparisons). Odd lengths leave tails to the
    // lanes; negated factors give -0 currents and the voltage maximum from the lowest code.
    void convertedAsScanned_data()
    {
        QTest::addColumn<synth::Shot>("shot");
        QTest::addColumn<qint32>("method");
        QTest::addColumn<bool>("negated");
        // Which of the scanned points is the record's maximum point: the voltage maximum "U",
        // the current maximum "I" or the geometric candidate "R". Automatic takes "R" when the
        // compensated current peaks at the crest (between 4 and 8 ms), as it does here.
        QTest::addColumn<QString>("maxPoint");
        synth::Shot half;
        half.peakVolts = 1400;
        half.seed = 21;
        QTest::newRow("half-wave, automatic") << half << qint32(Automatisch) << false << "R";
        QTest::newRow("half-wave, geometric") << half << qint32(Geometrisch) << false << "R";
        QTest::newRow("half-wave, voltage") << half << qint32(Spannung) << false << "U";
        QTest::newRow("half-wave, current") << half << qint32(Strom) << false << "I";
        synth::Shot odd = half;
        odd.length = 49999;
        odd.sampleFrequency = 49999 / 0.011;
        QTest::newRow("49999 samples, geometric") << odd << qint32(Geometrisch) << false << "R";
        QTest::newRow("49999 samples, current") << odd << qint32(Strom) << false << "I";
        synth::Shot next = half;
        next.everyHalfWave = true;
        next.length = 3437;
        QTest::newRow("half-waves back to back") << next << qint32(Automatisch) << false << "R";
        synth::Shot ac = half;
        ac.ac = true;
        ac.length = 6875;
        QTest::newRow("full sine") << ac << qint32(Geometrisch) << false << "R";
        QTest::newRow("negated factors, geometric") << half << qint32(Geometrisch) << true << "R";
        QTest::newRow("negated factors, current") << next << qint32(Strom) << true << "I";
    }
    void convertedAsScanned()
    {
        QFETCH(synth::Shot, shot);
        QFETCH(qint32, method);
        QFETCH(bool, negated);
        QFETCH(QString, maxPoint);
        synth::Record rec(shot), plain(shot);
        for (synth::Record *r : {&rec, &plain}) {
            r->in.maxMethode = method;
            if (negated) {
                r->in.fU = -r->in.fU;
                r->in.fI = -r->in.fI;
            }
        }
        const RecordStats conv = plain.convert();
        RecordStats st;
        const CompensationResult res = ConvertCompensated(
            rec.in, rec.arrays(),
            MakeClipLimits(rec.cal, rec.cal, rec.in.offsetU, rec.in.offsetI, rec.in.fU, rec.in.fI),
            st, scratch);
        QCOMPARE(res.mark, CompensationMark::Applied);
        QVERIFY(rec.U == plain.U);
        QVERIFY(rec.T == plain.T);
        QVERIFY(rec.I != plain.I);
        QVERIFY(st.UMax == conv.UMax && st.UMin == conv.UMin);
        QCOMPARE(st.iU, conv.iU);
        QVERIFY(st.DurationMs == conv.DurationMs);

        const std::vector<double> &U = rec.U, &I = rec.I;
        const double gU = 1.0 / rec.in.fU, gI = 1.0 / rec.in.fI;
        double maxStep = 0, iMax = I[0], iMin = I[0], far = 0;
        qint32 iI = 0, iR = 0;
        QVERIFY(rec.Steps[0] == 0);
        for (size_t k = 1; k < U.size(); ++k) {
            const double du = U[k] - U[k - 1], di = I[k] - I[k - 1];
            const double step = std::sqrt(du * du + di * di);
            QVERIFY2(rec.Steps[k] == step, qPrintable(QString::number(k)));
            maxStep = step > maxStep ? step : maxStep;
            if (I[k] > iMax) {
                iMax = I[k];
                iI = qint32(k);
            }
            iMin = I[k] < iMin ? I[k] : iMin;
            const double cu = U[k] * gU, ci = I[k] * gI;
            if (cu * cu + ci * ci > far) {
                far = cu * cu + ci * ci;
                iR = qint32(k);
            }
        }
        QVERIFY(st.MaxStep == maxStep);
        QVERIFY(st.IMax == iMax);
        QVERIFY(st.IMin == iMin && std::signbit(st.IMin) == std::signbit(iMin));
        QCOMPARE(st.iI, iI);
        if (method < Spannung) QCOMPARE(st.iR, iR);
        if (method == Automatisch)
            QVERIFY2(rec.T[size_t(iI)] > 4.0 && rec.T[size_t(iI)] < 8.0,
                     qPrintable(QString::number(rec.T[size_t(iI)])));
        const qint32 expectedMax = maxPoint == u"U" ? conv.iU : maxPoint == u"I" ? iI : iR;
        QCOMPARE(st.MaxIndex, expectedMax);
    }

    // The maximum point moves with the current: by current (method 3) the raw record's
    // maximum is the capacitive peak at the start of the half-wave, the compensated one is
    // the conduction at the crest.
    void maximumByCurrentMoves()
    {
        synth::Shot s;
        s.peakVolts = 1350; // 42 µA conduction at the crest, 85 µA capacitive at the start
        s.seed = 11;
        synth::Record rec(s);
        rec.in.maxMethode = Strom;
        RecordStats st = rec.convert();
        QVERIFY(rec.T[size_t(st.MaxIndex)] < 1.0);
        const RecordArrays a = rec.arrays();
        const CompensationResult r = ConvertCompensated(
            rec.in, a,
            MakeClipLimits(rec.cal, rec.cal, rec.in.offsetU, rec.in.offsetI, rec.in.fU, rec.in.fI),
            st, scratch);
        QCOMPARE(r.mark, CompensationMark::Applied);
        QVERIFY2(std::fabs(rec.T[size_t(st.MaxIndex)] - 5.0) < 0.5,
                 qPrintable(QString::number(rec.T[size_t(st.MaxIndex)])));
        QCOMPARE(st.MaxIndex, st.iI);
    }

    // The thread's step: off leaves the slot's current bit for bit; on keeps the raw current,
    // marks the slot and publishes the read-out; the curve's C follows its points.
    void slotAndCurve()
    {
        core::ResetSharedState();
        core::SharedBuffers buf;
        buf.allocate();
        core::TSample &slot = buf.SampleRing[0];
        slot.UnitI = QStringLiteral("µA");
        slot.UnitU = QStringLiteral("V");
        synth::Shot s;
        s.element.varistor = false;
        synth::Record rec(s);
        const RecordArrays a{slot.U.data(), slot.I.data(), slot.T.data(), slot.Steps.data()};
        RecordStats st = ConvertRecord(rec.in, a);
        const std::vector<double> converted(slot.I.begin(), slot.I.begin() + s.length);
        const ClipLimits clip =
            MakeClipLimits(rec.cal, rec.cal, rec.in.offsetU, rec.in.offsetI, rec.in.fU, rec.in.fI);

        st = ConvertSlot(false, rec.in, a, clip, slot, scratch);
        QCOMPARE(slot.Compensation, CompensationMark::Off);
        QVERIFY(std::equal(converted.begin(), converted.end(), slot.I.begin()));

        slot.RecordLength = s.length;
        std::vector<double> measured(size_t(s.length));
        QVERIFY(!core::RawCurrent(slot, s.length, measured.data()));

        st = ConvertSlot(true, rec.in, a, clip, slot, scratch);
        QCOMPARE(slot.Compensation, CompensationMark::Applied);
        // The measured current comes back from the slot's codes to the bit.
        QVERIFY(core::RawCurrent(slot, s.length, measured.data()));
        QVERIFY(measured == converted);
        QVERIFY(!core::RawCurrent(slot, s.length + 1, measured.data()));
        QVERIFY(std::fabs(slot.CapacitancePf - 200) < 4);
        QCOMPARE(core::LastCapacitancePf.load(), slot.CapacitancePf);
        QCOMPARE(core::LastCompensationMark.load(), qint32(CompensationMark::Applied));

        // Curve: a point of a compensated record carries C, one of a raw record NaN.
        QCOMPARE(CurveCapacitance(slot), slot.CapacitancePf);
        slot.Compensation = CompensationMark::FewSamples;
        QVERIFY(std::isnan(CurveCapacitance(slot)));
        buf.release();
    }

    // Each curve point keeps its C through the writer's window moves and copies down.
    void curveCapacitanceFollowsPoints()
    {
        core::ResetSharedState();
        core::SharedBuffers &buf = core::buffers();
        buf.allocate(3);
        core::CurveWriter w;
        for (int k = 1; k <= 20; ++k) {
            const core::CurveWriter::Result r = w.append(k, 10 * k, 0, 100.0 * k);
            QVERIFY(core::CurveLastIndex.publish(r.seen, r.next));
            const core::CurveState st = core::CurveLastIndex.state();
            const core::TMaxwerte &c = buf.Maxwerte;
            for (qint32 p = st.start; p <= st.start + st.last; ++p)
                QCOMPARE(c.CurveC[size_t(p)], 100.0 * c.CurveU[size_t(p)]);
        }
        buf.release();
    }

    void units_data()
    {
        QTest::addColumn<QString>("unitI");
        QTest::addColumn<QString>("unitU");
        QTest::addColumn<double>("C"); // current unit per (voltage unit per ms)
        QTest::addColumn<double>("pf");
        // 200 pF at 1 V/ms (1000 V/s) carry 0.2 µA.
        QTest::newRow("µA, V") << "µA"
                               << "V" << 0.2 << 200.0;
        QTest::newRow("mA, kV") << "mA"
                                << "kV" << 0.2 << 200.0;
        QTest::newRow("uA, kV") << "uA"
                                << "kV" << 200.0 << 200.0;
        QTest::newRow("A, V") << "A"
                              << "V" << 2e-7 << 200.0;
        QTest::newRow("nA, V") << "nA"
                               << "V" << 200.0 << 200.0;
    }
    void units()
    {
        QFETCH(QString, unitI);
        QFETCH(QString, unitU);
        QFETCH(double, C);
        QFETCH(double, pf);
        QVERIFY(qFuzzyCompare(CapacitancePf(C, unitI, unitU), pf));
    }
};

QTEST_GUILESS_MAIN(TstCompensation)
#include "tst_compensation.moc"
