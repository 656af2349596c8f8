#include "scope/compensatedrecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// where the measured current best splits into the two levels expected on either side. The
// squared distances to the two levels differ by (right - left)·(2·i - left - right) per
// sample, so the cost of a cut is a running sum of the codes: an integer chain.
void refineCuts(const RecordInput &rec, double C, double offset, CompensationScratch &sc)
{
    const qint32 *seg = sc.fit.data();
    double *cut = sc.sumI.data();
    const double *slope = sc.slope.data();
    const qint32 B = sc.block, n = rec.length, off = rec.offsetI;
    const quint16 *raw = rec.rawI;
    const double f = rec.fI;
    for (qint32 j = 0; j < sc.last; ++j) {
        if (seg[j] == seg[j + 1]) continue;
        const double left = offset + C * ((seg[j] & 1) ? 0.0 : slope[j]);
        const double right = offset + C * ((seg[j + 1] & 1) ? 0.0 : slope[j + 1]);
        const double delta = right - left, twiceF = 2 * f, sum = left + right;
        const qint32 from = std::max<qint32>(0, qint32(cut[j]) - 4 * B);
        const qint32 to = std::min<qint32>(n, qint32(cut[j]) + 4 * B);
        // cost(k) - cost(from) as k moves right: samples from..k change from the right level
        // to the left one.
        qint64 codes = 0;
        double best = 0;
        qint32 at = from;
        for (qint32 k = from; k < to; ++k) {
            codes += qint32(raw[k]) - off;
            const double cost = delta * (twiceF * double(codes) - double(k - from + 1) * sum);
            if (cost < best) {
                best = cost;
                at = k + 1;
            }
        }
        cut[j] = at;
    }
}

// Two lanes of doubles (GCC and Clang vector extensions, the target's 16-byte vectors).
using V2 = double __attribute__((vector_size(16)));

// The highest and the lowest value in two lanes. The values here are never NaN (finite
// factors and fit), so the order in which they are compared does not change the result.
struct Highest {
    V2 value;
    explicit Highest(double v0) : value{v0, v0} {}
    void add(V2 v) { value = v > value ? v : value; }
    double max() const { return value[1] > value[0] ? value[1] : value[0]; }
};
struct Lowest {
    V2 value;
    explicit Lowest(double v0) : value{v0, v0} {}
    void add(V2 v) { value = v < value ? v : value; }
    double min() const { return value[1] < value[0] ? value[1] : value[0]; }
};
V2 highest(const V2 v[4])
{
    const V2 a = v[1] > v[0] ? v[1] : v[0], b = v[3] > v[2] ? v[3] : v[2];
    return b > a ? b : a;
}
V2 lowest(const V2 v[4])
{
    const V2 a = v[1] < v[0] ? v[1] : v[0], b = v[3] < v[2] ? v[3] : v[2];
    return b < a ? b : a;
}

// The first k in from..to-1 with fn(k) == m: blocks are tested whole, two lanes at a time,
// until one holds it, then that block is scanned. `to` when there is none.
template <typename Fn> qint32 firstEqual(qint32 from, qint32 to, double m, Fn fn)
{
    using Mask = long long __attribute__((vector_size(16)));
    constexpr qint32 Block = 32;
    const V2 wanted{m, m};
    qint32 k = from;
    for (; k + Block <= to; k += Block) {
        Mask hit{0, 0};
        for (qint32 j = 0; j < Block; j += 2)
            hit |= V2{fn(k + j), fn(k + j + 1)} == wanted;
        if ((hit[0] | hit[1]) != 0) break;
    }
    while (k < to && !(fn(k) == m))
        ++k;
    return k;
}

// Scale of a record's codes and the current taken off one run: a + (k - c)·d.
struct RunConversion {
    qint32 offU, offI;
    double fU, fI, dt;
    double a = 0, c = 0, d = 0;
};

using Codes2 = qint32 __attribute__((vector_size(8)));

// Samples k and k + 1 of a channel's codes less its offset, as doubles.
V2 codes2(const quint16 *raw, qint32 k, qint32 offset)
{
    return __builtin_convertvector((Codes2{qint32(raw[k]), qint32(raw[k + 1])} - offset), V2);
}

// Eight samples of a channel's codes less its offset, from sample k on, as four pairs.
void codes8(const quint16 *raw, qint32 k, qint32 offset, V2 out[4])
{
#if defined(__SSE2__)
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(raw + k));
    const __m128i off = _mm_set1_epi32(offset);
    const __m128i lo = _mm_sub_epi32(_mm_unpacklo_epi16(c, _mm_setzero_si128()), off);
    const __m128i hi = _mm_sub_epi32(_mm_unpackhi_epi16(c, _mm_setzero_si128()), off);
    out[0] = V2(_mm_cvtepi32_pd(lo));
    out[1] = V2(_mm_cvtepi32_pd(_mm_shuffle_epi32(lo, 0x0E)));
    out[2] = V2(_mm_cvtepi32_pd(hi));
    out[3] = V2(_mm_cvtepi32_pd(_mm_shuffle_epi32(hi, 0x0E)));
#else
    for (int p = 0; p < 4; ++p)
        out[p] = codes2(raw, k + 2 * p, offset);
#endif
}

V2 sqrt2(V2 x)
{
#if defined(__SSE2__)
    return _mm_sqrt_pd(x);
#else
    return V2{std::sqrt(x[0]), std::sqrt(x[1])};
#endif
}

void store2(double *p, V2 v)
{
    std::memcpy(p, &v, sizeof v);
}

// The conversion with the subtraction and, in the same pass, the steps, the current's extremes
// and, for the geometric methods, the candidate from the compensated values in code units. Eight
// codes per channel are read at once and go on as two-lane vectors: U, the compensated current, T
// and the step from the sample before, each with the arithmetic of the scalar conversion, so the
// values are the same to the bit. The extremes of eight samples are combined among themselves
// and then update the running ones in two lanes, so no update waits on the one before; the
// first sample of a maximum is looked up at the end, as a scalar scan with strict comparisons
// finds it. The measured current is not stored: the record's codes keep it.
template <bool Geometric> struct RecordScan {
    double *U, *I, *Steps;
    double gU, gI;
    Highest step{0}, hi{0}, far{0};
    Lowest lo{0};

    RecordScan(const RecordInput &rec, const RecordArrays &out)
        : U(out.U), I(out.I), Steps(out.Steps),
          // The geometric distance in code units, as the conversion measures it.
          gU(rec.fU != 0 ? 1.0 / rec.fU : 0.0), gI(rec.fI != 0 ? 1.0 / rec.fI : 0.0)
    {
    }
    double radius(qint32 k) const
    {
        const double cu = U[k] * gU, ci = I[k] * gI;
        return cu * cu + ci * ci;
    }
    // Samples begin..end-1 of one run, in order; the samples before begin are done. Sample 0
    // has no step: its step and its distance count as 0, and T is 0 also for a zero frequency,
    // where 0 · dt is not a number. Inside, the arrays are reached only through the restrict
    // pointers below.
    void convert(const RecordInput &rec, double *__restrict T, const RunConversion &r, qint32 begin,
                 qint32 end)
    {
        const quint16 *__restrict rawU = rec.rawU;
        const quint16 *__restrict rawI = rec.rawI;
        double *__restrict u = U;
        double *__restrict i = I;
        double *__restrict steps = Steps;
        auto scalar = [&](qint32 k) {
            const double raw = (qint32(rawI[k]) - r.offI) * r.fI;
            u[k] = (qint32(rawU[k]) - r.offU) * r.fU;
            i[k] = raw - (r.a + (k - r.c) * r.d);
            T[k] = k * r.dt;
        };
        if (begin >= end) return;
        if (begin == 0) {
            scalar(0);
            T[0] = 0;
            steps[0] = 0;
            hi = Highest(i[0]);
            lo = Lowest(i[0]);
            begin = 1;
        }
        // The sample before each pair in lane 1 of the pair before.
        V2 pu{u[begin - 1], u[begin - 1]}, pi{i[begin - 1], i[begin - 1]};
        V2 kk{double(begin), double(begin + 1)};
        // Samples k and k + 1 from their codes less the offsets; the step, current and
        // distance go to st, ii and rr.
        auto pair = [&](qint32 k, V2 codeU, V2 codeI, V2 &st, V2 &ii, V2 &rr) {
            const V2 uu = codeU * r.fU;
            const V2 raw = codeI * r.fI;
            ii = raw - (r.a + (kk - r.c) * r.d);
            store2(u + k, uu);
            store2(i + k, ii);
            store2(T + k, kk * r.dt);
            const V2 du = uu - __builtin_shufflevector(pu, uu, 1, 2);
            const V2 di = ii - __builtin_shufflevector(pi, ii, 1, 2);
            st = sqrt2(du * du + di * di);
            store2(steps + k, st);
            pu = uu;
            pi = ii;
            kk += V2{2.0, 2.0};
            if constexpr (Geometric) {
                const V2 cu = uu * gU, ci = ii * gI;
                rr = cu * cu + ci * ci;
            }
        };
        qint32 k = begin;
        // Eight samples, their extremes combined among themselves first: one update of each
        // running extreme per eight samples.
        for (; k + 8 <= end; k += 8) {
            V2 cu[4], ci[4], st[4], ii[4], rr[4];
            codes8(rawU, k, r.offU, cu);
            codes8(rawI, k, r.offI, ci);
            for (int p = 0; p < 4; ++p)
                pair(k + 2 * p, cu[p], ci[p], st[p], ii[p], rr[p]);
            step.add(highest(st));
            hi.add(highest(ii));
            lo.add(lowest(ii));
            if constexpr (Geometric) far.add(highest(rr));
        }
        for (; k + 1 < end; k += 2) {
            V2 st, ii, rr;
            pair(k, codes2(rawU, k, r.offU), codes2(rawI, k, r.offI), st, ii, rr);
            step.add(st);
            hi.add(ii);
            lo.add(ii);
            if constexpr (Geometric) far.add(rr);
        }
        if (k < end) {
            scalar(k);
            const double du = u[k] - u[k - 1], di = i[k] - i[k - 1];
            steps[k] = std::sqrt(du * du + di * di);
            step.add(V2{steps[k], steps[k]});
            hi.add(V2{i[k], i[k]});
            lo.add(V2{i[k], i[k]});
            if constexpr (Geometric) {
                const double cu = u[k] * gU, ci = i[k] * gI;
                far.add(V2{cu * cu + ci * ci, cu * cu + ci * ci});
            }
        }
    }
    // Where the running maxima of the current and of the distance last rose: every sample
    // before holds less than the final maximum, so its first sample is looked up from there.
    double hiSoFar = -HUGE_VAL, farSoFar = -HUGE_VAL;
    qint32 hiFrom = 0, farFrom = 0;
    void runDone(qint32 begin)
    {
        const double m = hi.max();
        if (m > hiSoFar) {
            hiSoFar = m;
            hiFrom = begin;
        }
        if constexpr (Geometric) {
            const double r = far.max();
            if (r > farSoFar) {
                farSoFar = r;
                farFrom = begin;
            }
        }
    }
    // The first sample from `from` on where fn reaches its maximum m (from 0 should a hint
    // miss); 0 when m is NaN (the first sample was, and nothing is greater than NaN).
    template <typename Fn> qint32 firstOf(qint32 n, double m, Fn fn, qint32 from = 0) const
    {
        if (!(m == m)) return 0;
        qint32 k = firstEqual(from, n, m, fn);
        if (k >= n && from > 0) k = firstEqual(0, n, m, fn);
        return k < n ? k : 0;
    }
    void finish(const RecordInput &rec, const double *T, RecordStats &s) const
    {
        const qint32 n = rec.length;
        s.MaxStep = step.max();
        auto current = [this](qint32 k) { return I[k]; };
        s.iI = firstOf(n, hi.max(), current, hiFrom);
        s.IMax = I[s.iI];
        // Only a zero minimum needs its first sample: -0 and +0 compare equal.
        const double iMin = lo.min();
        s.IMin = iMin == 0 ? I[firstOf(n, iMin, current)] : iMin;
        s.iR = 0;
        if constexpr (Geometric) {
            // Sample 0 counts as 0; a candidate exists only with a distance above 0.
            const double r = far.max();
            if (r > 0) {
                auto radiusAt = [this](qint32 j) { return radius(j); };
                qint32 k = firstEqual(std::max<qint32>(1, farFrom), n, r, radiusAt);
                if (k >= n && farFrom > 1) k = firstEqual(1, n, r, radiusAt);
                s.iR = k < n ? k : scalarFarthest(n);
            }
        }
        s.MaxIndex = ChooseMaxIndex(rec.maxMethode, s.iU, s.iI, s.iR, T[s.iI]);
    }
    // The scalar scan, should a distance computed two ways differ in its last bit.
    qint32 scalarFarthest(qint32 n) const
    {
        double best = 0;
        qint32 at = 0;
        for (qint32 k = 1; k < n; ++k) {
            const double r = radius(k);
            if (r > best) {
                best = r;
                at = k;
            }
        }
        return at;
    }
};

// The conversion with the subtraction, run by run, with its scan (above). The voltage's
// extremes are in `s`.
template <bool Geometric>
void convertSubtracting(const RecordInput &rec, const RecordArrays &out, double C,
                        const CompensationScratch &sc, RecordStats &s)
{
    const qint32 n = rec.length;
    RunConversion conv{rec.offsetU, rec.offsetI, rec.fU, rec.fI, 1000.0 / rec.sampleFrequency};
    RecordScan<Geometric> scan(rec, out);
    forEachRun(sc, n, C, [&](qint32 begin, qint32 end, double a, double c, double d) {
        conv.a = a;
        conv.c = c;
        conv.d = d;
        scan.convert(rec, out.T, conv, begin, end);
        scan.runDone(begin);
    });
    s.DurationMs = n * conv.dt;
    scan.finish(rec, out.T, s);
}

} // namespace

CompensationResult ConvertCompensated(const RecordInput &rec, const RecordArrays &out,
                                      const ClipLimits &clip, RecordStats &stats,
                                      CompensationScratch &scratch)
{
    using core::CompensationMark;
    const qint32 n = rec.length;
    if (n < 1) {
        stats = RecordStats{};
        return CompensationResult{CompensationMark::FewSamples};
    }
    CompensationResult r;
    // With non-zero factors the estimate comes from the codes, in one pass that also gives
    // the voltage's extremes, and the conversion waits until it is known whether there is
    // anything to take off. Zero factors take the estimate from the converted values.
    if (rec.fU != 0 && rec.fI != 0) {
        RecordStats v;
        r = EstimateCapacitanceFromCodes(rec, clip, scratch, v);
        if (r.mark != CompensationMark::Applied) {
            stats = ConvertRecord(rec, out);
            return r;
        }
        // Offsets beyond the codes' exact order take the voltage's extremes from the values.
        stats = ExactCodeOrder(rec) ? v : ConvertRecord(rec, out);
    } else {
        stats = ConvertRecord(rec, out);
        CompensationInput in;
        in.U = out.U;
        in.I = out.I;
        in.length = n;
        in.sampleFrequency = rec.sampleFrequency;
        in.uMax = stats.UMax;
        in.uMin = stats.UMin;
        in.clip = clip;
        r = EstimateCapacitance(in, scratch);
        if (r.mark != CompensationMark::Applied) return r;
    }
    // A scale that is not finite (never one the instrument gives) leaves the record as
    // measured: the extremes of the pass below need values that are numbers.
    if (!std::isfinite(rec.fU) || !std::isfinite(rec.fI) || !std::isfinite(r.C)) {
        r.mark = CompensationMark::Implausible;
        stats = ConvertRecord(rec, out);
        return r;
    }
    // The cuts are placed on the measured current, which the codes give sample by sample.
    refineCuts(rec, r.C, r.offset, scratch);
    if (rec.maxMethode < Spannung)
        convertSubtracting<true>(rec, out, r.C, scratch, stats);
    else
        convertSubtracting<false>(rec, out, r.C, scratch, stats);
    return r;
}

} // namespace scope
