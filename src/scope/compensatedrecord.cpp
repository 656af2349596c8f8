#include "scope/compensatedrecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace scope
{

namespace
{

// Walks the record in runs where the subtracted current is a + (k - c)·d: held before the
// first and after the last full kernel, interpolated between block centres in between (which
// keeps the kernel symmetric). fn(begin, end, a, c, d) per run.
template <typename Fn> void forEachRun(const CompensationScratch &sc, qint32 n, double C, Fn &&fn)
{
    const double *slope = sc.slope.data();
    const qint32 *seg = sc.fit.data();
    const double *cut = sc.sumI.data();
    const double B = sc.block;
    const qint32 nb = sc.last + 1;
    auto centre = [&](qint32 j) { return j * B + (B - 1) / 2; };
    auto sample = [&](double x) { return std::clamp<qint32>(qint32(std::ceil(x)), 0, n); };
    qint32 k = 0;
    for (qint32 ja = 0; ja < nb;) {
        qint32 jb = ja;
        while (jb + 1 < nb && seg[jb + 1] == seg[ja])
            ++jb;
        const qint32 end = jb + 1 < nb ? std::max(k, sample(cut[jb])) : n;
        if (seg[ja] & 1) {
            fn(k, end, 0.0, 0.0, 0.0);
        } else {
            // Held before the first centre and after the last, interpolated in between.
            qint32 e = std::min(end, sample(centre(ja) + 1e-9));
            fn(k, e, C * slope[ja], 0.0, 0.0);
            k = std::max(k, e);
            for (qint32 j = ja; j < jb; ++j) {
                e = std::min(end, sample(centre(j + 1) + 1e-9));
                fn(k, e, C * slope[j], centre(j), C * (slope[j + 1] - slope[j]) / B);
                k = std::max(k, e);
            }
            fn(k, end, C * slope[jb], 0.0, 0.0);
        }
        k = std::max(k, end);
        ja = jb + 1;
    }
}

// The voltage places a kink to within its noise (a few samples at 312.5 kHz); the current
// steps there by the whole capacitive current and places it to the sample: the cut moves to
// where the measured current best splits into the two levels expected on either side.
template <typename Current>
void refineCuts(Current I, qint32 n, double C, double offset, CompensationScratch &sc)
{
    const qint32 *seg = sc.fit.data();
    double *cut = sc.sumI.data();
    const double *slope = sc.slope.data();
    const qint32 B = sc.block;
    for (qint32 j = 0; j < sc.last; ++j) {
        if (seg[j] == seg[j + 1]) continue;
        const double left = offset + C * ((seg[j] & 1) ? 0.0 : slope[j]);
        const double right = offset + C * ((seg[j + 1] & 1) ? 0.0 : slope[j + 1]);
        const qint32 from = std::max<qint32>(0, qint32(cut[j]) - 4 * B);
        const qint32 to = std::min<qint32>(n, qint32(cut[j]) + 4 * B);
        // cost(k) - cost(from) as k moves right: sample k changes from the right level to
        // the left one.
        double cost = 0, best = 0;
        qint32 at = from;
        for (qint32 k = from; k < to; ++k) {
            const double i = I(k);
            const double l = i - left, r = i - right;
            cost += l * l - r * r;
            if (cost < best) {
                best = cost;
                at = k + 1;
            }
        }
        cut[j] = at;
    }
}

// One pass over the raw codes: U, the measured current into iRaw, the current less
// a + (k - c)·d of its run into I, T, the steps, the current's extremes and, for the geometric
// methods, the candidate from the compensated values in code units. The voltage's extremes are
// in `s` already.
template <bool Geometric>
void convertSubtracting(const RecordInput &rec, const RecordArrays &out, double *iRaw, double C,
                        const CompensationScratch &sc, RecordStats &s)
{
    const qint32 n = rec.length;
    const quint16 *rawU = rec.rawU;
    const quint16 *rawI = rec.rawI;
    const qint32 offU = rec.offsetU;
    const qint32 offI = rec.offsetI;
    const double fU = rec.fU;
    const double fI = rec.fI;
    const double dt = 1000.0 / rec.sampleFrequency;
    // The geometric distance in code units, as the conversion measures it.
    const double gU = fU != 0 ? 1.0 / fU : 0.0;
    const double gI = fI != 0 ? 1.0 / fI : 0.0;
    double *U = out.U;
    double *I = out.I;
    double *T = out.T;
    double *Steps = out.Steps;
    double maxStep = 0, iMax = 0, iMin = 0, best = 0, uPrev = 0, iPrev = 0;
    qint32 iI = 0, iR = 0;
    forEachRun(sc, n, C, [&](qint32 begin, qint32 end, double a, double c, double d) {
        qint32 k = begin;
        if (k == 0 && k < end) {
            uPrev = (qint32(rawU[0]) - offU) * fU;
            const double raw = (qint32(rawI[0]) - offI) * fI;
            iPrev = raw - (a + (0 - c) * d);
            U[0] = uPrev;
            iRaw[0] = raw;
            I[0] = iPrev;
            T[0] = 0;
            Steps[0] = 0;
            iMax = iMin = iPrev;
            ++k;
        }
        for (; k < end; ++k) {
            const double u = (qint32(rawU[k]) - offU) * fU;
            const double raw = (qint32(rawI[k]) - offI) * fI;
            const double i = raw - (a + (k - c) * d);
            U[k] = u;
            iRaw[k] = raw;
            I[k] = i;
            T[k] = k * dt;
            const double du = u - uPrev;
            const double di = i - iPrev;
            const double step = std::sqrt(du * du + di * di);
            Steps[k] = step;
            if (step > maxStep) maxStep = step;
            if (i > iMax) {
                iMax = i;
                iI = k;
            }
            if (i < iMin) iMin = i;
            if constexpr (Geometric) {
                const double cu = u * gU, ci = i * gI;
                const double r = cu * cu + ci * ci;
                if (r > best) {
                    best = r;
                    iR = k;
                }
            }
            uPrev = u;
            iPrev = i;
        }
    });
    s.DurationMs = n * dt;
    s.MaxStep = maxStep;
    s.IMax = iMax;
    s.IMin = iMin;
    s.iI = iI;
    s.iR = iR;
    s.MaxIndex = ChooseMaxIndex(rec.maxMethode, s.iU, s.iI, s.iR, T[s.iI]);
}

} // namespace

void SubtractCapacitiveCurrent(const CompensationInput &in, const CompensationResult &r,
                               CompensationScratch &sc, double *I)
{
    const double C = r.C;
    if (sc.last < sc.first || in.length < 1 || C == 0) return;
    refineCuts([I](qint32 k) { return I[k]; }, in.length, C, r.offset, sc);
    forEachRun(sc, in.length, C, [I](qint32 begin, qint32 end, double a, double c, double d) {
        for (qint32 k = begin; k < end; ++k)
            I[k] -= a + (k - c) * d;
    });
}

CompensationResult ConvertCompensated(const RecordInput &rec, const RecordArrays &out,
                                      const ClipLimits &clip, double *iRaw, RecordStats &stats,
                                      CompensationScratch &scratch)
{
    using core::CompensationMark;
    const qint32 n = rec.length;
    if (n < 1) {
        stats = RecordStats{};
        return CompensationResult{CompensationMark::FewSamples};
    }
    CompensationResult r;
    // With finite factors and offsets in the exact range, the voltage's extremes come from the
    // codes, and so does the estimate: the conversion waits until it is known whether there is
    // anything to take off. Zero factors take the estimate from the converted values.
    const bool codes = rec.fU != 0 && rec.fI != 0;
    const bool early =
        codes && ExactCodeOrder(rec) && std::isfinite(rec.fU) && std::isfinite(rec.fI);
    if (early) {
        RecordStats v;
        VoltageExtremes(rec, v);
        r = EstimateCapacitanceFromCodes(rec, clip, v.UMax, v.UMin, scratch);
        if (r.mark == CompensationMark::Applied) stats = v;
    }
    if (!early || r.mark != CompensationMark::Applied) {
        stats = ConvertRecord(rec, out);
        std::memcpy(iRaw, out.I, size_t(n) * sizeof(double));
        if (!early) {
            if (codes) {
                r = EstimateCapacitanceFromCodes(rec, clip, stats.UMax, stats.UMin, scratch);
            } else {
                CompensationInput in;
                in.U = out.U;
                in.I = out.I;
                in.length = n;
                in.sampleFrequency = rec.sampleFrequency;
                in.uMax = stats.UMax;
                in.uMin = stats.UMin;
                in.clip = clip;
                r = EstimateCapacitance(in, scratch);
            }
        }
        if (r.mark != CompensationMark::Applied) return r;
    }
    // The cuts are placed on the measured current, which the codes give sample by sample.
    const qint32 offI = rec.offsetI;
    const double fI = rec.fI;
    const quint16 *rawI = rec.rawI;
    refineCuts([=](qint32 k) { return (qint32(rawI[k]) - offI) * fI; }, n, r.C, r.offset, scratch);
    if (rec.maxMethode < Spannung)
        convertSubtracting<true>(rec, out, iRaw, r.C, scratch, stats);
    else
        convertSubtracting<false>(rec, out, iRaw, r.C, scratch, stats);
    return r;
}

} // namespace scope
