#include "scope/compensation.h"

#include <algorithm>
#include <cmath>

namespace scope
{

CompensationScratch::CompensationScratch(qint32 capacity)
{
    const size_t n = size_t(std::max<qint32>(capacity, 1));
    blockU.assign(n, 0.0);
    blockI.assign(n, 0.0);
    prefixU.assign(n + 1, 0.0);
    prefixJU.assign(n + 1, 0.0);
    slope.assign(n, 0.0);
    work.assign(n, 0.0);
    sumI.assign(n + 2, 0.0);
    sumSumI.assign(n + 2, 0.0);
    goodPrefix.assign(n + 1, 0);
    fit.assign(n, 0);
    blockCodes.assign(n, BlockCodes{});
}

ClipLimits MakeClipLimits(const ChannelCalibration &calU, const ChannelCalibration &calI,
                          qint32 offsetU, qint32 offsetI, float fU, float fI)
{
    // The code below the range top counts as clipped too: whether the top code itself can
    // occur is not kept in the calibration, and one code of margin costs nothing.
    auto limits = [](const ChannelCalibration &c, qint32 offset, float f, double &lo, double &hi) {
        if (!(f != 0) || c.top <= c.bottom) return; // no scale known: nothing is clipped
        const double a = qint32(c.bottom - offset) * double(f);
        const double b = qint32(c.top - 1 - offset) * double(f);
        lo = std::min(a, b);
        hi = std::max(a, b);
    };
    ClipLimits l;
    limits(calU, offsetU, fU, l.uLow, l.uHigh);
    limits(calI, offsetI, fI, l.iLow, l.iHigh);
    return l;
}

namespace
{

using core::CompensationMark;

struct Fit {
    double C = 0, offset = 0;
    double sxx = 0, signal = 0; // spread of the slopes, and its part above the noise
    qint32 count = 0;
};

// Least squares of y = C·x + offset over the listed blocks, with the slope noise's share of the
// spread taken out (errors in x would pull C towards zero).
Fit fitBlocks(const double *x, const double *y, const qint32 *idx, qint32 count, double noiseVar)
{
    Fit f;
    f.count = count;
    if (count < 2) return f;
    double mx = 0, my = 0;
    for (qint32 a = 0; a < count; ++a) {
        mx += x[idx[a]];
        my += y[idx[a]];
    }
    mx /= count;
    my /= count;
    double sxy = 0;
    for (qint32 a = 0; a < count; ++a) {
        const double dx = x[idx[a]] - mx;
        f.sxx += dx * dx;
        sxy += dx * (y[idx[a]] - my);
    }
    f.signal = f.sxx - double(count - 1) * noiseVar;
    if (f.signal > 0) f.C = sxy / f.signal;
    f.offset = my - f.C * mx;
    return f;
}

// Sums of M[a..b] weighted 1, 2, … (rising) or …, 2, 1 (falling), from S[i] = sum of M[t < i]
// and SS[i] = sum of S[t < i].
double risingRamp(const double *S, const double *SS, qint32 a, qint32 b)
{
    return double(b - a + 1) * S[b + 1] - (SS[b + 1] - SS[a]);
}

double fallingRamp(const double *S, const double *SS, qint32 a, qint32 b)
{
    return (SS[b + 2] - SS[a + 1]) - double(b - a + 1) * S[a];
}

double median(double *v, qint32 count)
{
    std::nth_element(v, v + count / 2, v + count);
    return v[count / 2];
}

} // namespace

namespace
{

// How a record is cut into blocks for the slope.
struct Plan {
    double dtMs = 0;
    qint32 B = 1, nb = 0, h = 0; // samples per block, blocks, kernel half-width in blocks
    bool ok = false;
};

Plan makePlan(qint32 n, double sampleFrequency)
{
    Plan p;
    if (n < 1 || !(sampleFrequency > 0)) return p;
    p.dtMs = 1000.0 / sampleFrequency;
    p.B = std::max<qint32>(1, qint32(std::lround(DerivativeBlockMs / p.dtMs)));
    p.nb = n / p.B;
    p.h = std::min<qint32>(
        std::max<qint32>(1, qint32(std::lround(DerivativeHalfWidthMs / (p.B * p.dtMs)))),
        (p.nb - 1) / 2);
    p.ok = p.nb >= 3 && p.h >= 1;
    return p;
}

// Block means and which blocks lie wholly below the conduction threshold, unclipped.
void blocksFromValues(const CompensationInput &in, const Plan &p, double threshold,
                      CompensationScratch &sc)
{
    const ClipLimits &cl = in.clip;
    const qint32 B = p.B;
    qint32 *good = sc.goodPrefix.data();
    good[0] = 0;
    const double invB = 1.0 / B;
    for (qint32 j = 0; j < p.nb; ++j) {
        const double *u = in.U + size_t(j) * size_t(B);
        const double *i = in.I + size_t(j) * size_t(B);
        double su = 0, si = 0;
        qint32 bad = 0;
        for (qint32 k = 0; k < B; ++k) {
            su += u[k];
            si += i[k];
            bad |= (std::fabs(u[k]) >= threshold) | (u[k] <= cl.uLow) | (u[k] >= cl.uHigh) |
                   (i[k] <= cl.iLow) | (i[k] >= cl.iHigh);
        }
        sc.blockU[size_t(j)] = su * invB;
        sc.blockI[size_t(j)] = si * invB;
        good[j + 1] = good[j] + (bad == 0);
    }
}

// Block means from the codes and each block's code ranges; returns the voltage's code range
// over the whole record, with the first block holding each end.
ChannelCodes blocksFromCodes(const RecordInput &rec, const Plan &p, CompensationScratch &sc)
{
    const qint32 B = p.B, n = rec.length;
    // Mean = (sum of (code - 32768) + B·(32768 - offset)) · f / B, the integer part exact.
    const qint64 shiftU = qint64(B) * (32768 - qint64(rec.offsetU));
    const qint64 shiftI = qint64(B) * (32768 - qint64(rec.offsetI));
    const double fU = double(rec.fU) / B, fI = double(rec.fI) / B;
    BlockCodes *blocks = sc.blockCodes.data();
    SumBlocks(rec.rawU, rec.rawI, B, p.nb, blocks);
    ChannelCodes v;
    v.hi = 0;
    v.lo = 65535;
    auto note = [&v](const BlockCodes &b, qint32 from) {
        if (b.uHi > v.hi) {
            v.hi = b.uHi;
            v.hiFrom = from;
        }
        if (b.uLo < v.lo) {
            v.lo = b.uLo;
            v.loFrom = from;
        }
    };
    for (qint32 j = 0; j < p.nb; ++j) {
        const BlockCodes &b = blocks[j];
        sc.blockU[size_t(j)] = double(b.sumU + shiftU) * fU;
        sc.blockI[size_t(j)] = double(b.sumI + shiftI) * fI;
        note(b, j * B);
    }
    const qint32 rest = p.nb * B; // the samples after the last whole block
    if (rest < n) {
        BlockCodes tail;
        SumBlocks(rec.rawU + rest, rec.rawI + rest, n - rest, 1, &tail);
        note(tail, rest);
    }
    return v;
}

// Which blocks lie wholly below the conduction threshold, unclipped, from their code ranges.
void goodBlocksFromCodes(const RecordInput &rec, const ClipLimits &clip, const Plan &p,
                         double threshold, CompensationScratch &sc)
{
    // Codes at or beyond which a channel is clipped, from the clip values.
    auto code = [](double x) {
        return x <= -1e6 ? -1000000 : x >= 1e6 ? 1000000 : qint32(std::lround(x));
    };
    auto codeLimits = [&](double lo, double hi, double f, qint32 off, qint32 &cLo, qint32 &cHi) {
        cLo = off + code(f > 0 ? lo / f : hi / f);
        cHi = off + code(f > 0 ? hi / f : lo / f);
    };
    qint32 cuLo, cuHi, ciLo, ciHi;
    codeLimits(clip.uLow, clip.uHigh, rec.fU, rec.offsetU, cuLo, cuHi);
    codeLimits(clip.iLow, clip.iHigh, rec.fI, rec.offsetI, ciLo, ciHi);
    // |dU| * |fU| < threshold  <=>  |dU| < ceil(threshold / |fU|)
    const double t = std::ceil(threshold / std::fabs(double(rec.fU)));
    const qint32 tU = t >= 1e6 ? 1000000 : qint32(t);
    const qint32 offU = rec.offsetU;
    // A sample is bad at or above one code and at or below another per channel: the
    // threshold and the clip limits folded into two compares on the codes, as 16-bit numbers
    // (bad above hi, below lo). A bound outside the code range makes every sample bad.
    bool everyBad = false;
    auto bounds = [&](qint64 atOrAbove, qint64 atOrBelow, quint16 &hi, quint16 &lo) {
        everyBad = everyBad || atOrAbove <= 0 || atOrBelow >= 65535;
        hi = quint16(std::clamp<qint64>(atOrAbove - 1, 0, 65535));
        lo = quint16(std::clamp<qint64>(atOrBelow + 1, 0, 65535));
    };
    quint16 hU, lU, hI, lI;
    bounds(std::min<qint64>(qint64(offU) + tU, cuHi), std::max<qint64>(qint64(offU) - tU, cuLo), hU,
           lU);
    bounds(ciHi, ciLo, hI, lI);
    const BlockCodes *blocks = sc.blockCodes.data();
    qint32 *good = sc.goodPrefix.data();
    good[0] = 0;
    for (qint32 j = 0; j < p.nb; ++j) {
        const BlockCodes &b = blocks[j];
        const bool bad = everyBad || b.uHi > hU || b.uLo < lU || b.iHi > hI || b.iLo < lI;
        good[j + 1] = good[j] + !bad;
    }
}

// Where the source rests (between the half-waves of a DC record) the voltage does not move;
// where a half-wave starts or stops, or one half-wave follows the next ("1 aus 1"), its slope
// jumps. A symmetric kernel would smear such a jump over both sides and leave a current hump of
// up to the whole capacitive current just after it. So the record is cut into segments: resting
// ones (slope 0) and driven ones separated by rests or by slope jumps of more than half the
// record's largest slope; a driven block whose doubled kernel reaches past its segment (or the
// record) takes the least-squares slope of its own segment's blocks within +-h. Those windows
// are one-sided only at a segment's ends, where a sine crosses zero and has no curvature to
// bias them. Segment ids go to sc.fit (id * 2 + resting), the cut sample after a segment's last
// block to sc.sumI.
void kinkAwareSlopes(const Plan &p, double sigmaBlock, CompensationScratch &sc)
{
    const qint32 nb = p.nb, h = p.h;
    const double *bU = sc.blockU.data();
    double *slope = sc.slope.data();
    qint32 *seg = sc.fit.data();           // the fit is done with it
    const double *P1 = sc.prefixJU.data(); // prefix sums of j·bU[j]
    double *cut = sc.sumI.data();
    const double *P = sc.prefixU.data();
    // Four running maxima each, which do not wait on each other.
    double peaks[4] = {0, 0, 0, 0}, steep[4] = {0, 0, 0, 0};
    for (qint32 j = 0; j < nb; ++j)
        peaks[j & 3] = std::max(peaks[j & 3], std::fabs(bU[j]));
    for (qint32 j = h; j < nb - h; ++j)
        steep[j & 3] = std::max(steep[j & 3], std::fabs(slope[j]));
    const double peak = std::max(std::max(peaks[0], peaks[1]), std::max(peaks[2], peaks[3]));
    const double steepest = std::max(std::max(steep[0], steep[1]), std::max(steep[2], steep[3]));
    const double level = std::max(5 * sigmaBlock, 1e-9 * peak);
    // Rest: a run of at least half a kernel of blocks near zero that does not trend (a zero
    // crossing of a slow sine stays near zero for a while too, but moves: its first and last
    // thirds differ by 4/3 of the level, a rest's by its noise).
    const qint32 minRun = std::max<qint32>(3, h / 2);
    for (qint32 j = 0; j < nb;) {
        qint32 e = j;
        while (e < nb && std::fabs(bU[e]) <= level)
            ++e;
        const qint32 third = (e - j) / 3;
        const bool resting =
            e - j >= minRun && third > 0 &&
            std::fabs((P[e] - P[e - third]) - (P[j + third] - P[j])) / third <= level / 2;
        for (qint32 k = j; k < e; ++k)
            seg[k] = resting;
        if (e == j) {
            seg[j] = 0;
            ++e;
        }
        j = e;
    }
    const double perMs = 1.0 / (p.B * p.dtMs);
    auto lsSlope = [&](qint32 a, qint32 b) { // blocks a..b, at least two
        const double n = b - a + 1;
        const double si = (double(a) + b) * n / 2;
        const double sii =
            (double(b) * (b + 1) * (2.0 * b + 1) - double(a - 1) * a * (2.0 * a - 1)) / 6;
        const double su = P[b + 1] - P[a];
        const double siu = P1[b + 1] - P1[a];
        const double den = n * sii - si * si;
        return den > 0 ? (n * siu - si * su) / den * perMs : 0.0;
    };
    // Slope jumps between driven blocks: the jump between the slope left of a boundary and
    // the slope right of it, where it peaks and exceeds half the steepest slope.
    // The slope right of j is the slope left of j + 1 + h where that block exists: each left
    // slope is formed once.
    double *left = sc.sumSumI.data(); // the fit is done with it
    for (qint32 j = 1; j < std::min(h, nb); ++j)
        left[j] = lsSlope(0, j);
    // A full window of h + 1 blocks: n·sum(i²) - sum(i)² = n²(n² - 1)/12 wherever it lies.
    const double n0 = h + 1, si0 = h * n0 / 2;
    const double perDen = perMs / (n0 * n0 * (n0 * n0 - 1) / 12);
    for (qint32 j = h; j < nb; ++j) {
        const qint32 a = j - h;
        left[j] = (n0 * (P1[j + 1] - P1[a]) - (a * n0 + si0) * (P[j + 1] - P[a])) * perDen;
    }
    auto jumpAfter = [&](qint32 j) {
        if (seg[j] || seg[j + 1] || j < 1 || j + 2 >= nb) return 0.0;
        const double right = j + 1 + h <= nb - 1
                                 ? left[j + 1 + h]
                                 : lsSlope(j + 1, std::min<qint32>(nb - 1, j + 1 + h));
        return std::fabs(left[j] - right);
    };
    double *jump = sc.blockI.data(); // the fit is done with the current's block means
    for (qint32 j = 0; j + 1 < nb; ++j)
        jump[j] = jumpAfter(j);
    // Segment ids: a new one after every change between rest and drive and after every cusp.
    qint32 id = 0;
    for (qint32 j = 0; j + 1 < nb; ++j) {
        bool cusp = jump[j] > 0.5 * steepest && jump[j] > 0;
        for (qint32 k = std::max<qint32>(0, j - h); cusp && k <= std::min<qint32>(nb - 2, j + h);
             ++k)
            if (jump[k] > jump[j] || (jump[k] == jump[j] && k < j)) cusp = false;
        const qint32 restNext = seg[j + 1]; // still the bare rest flag
        if (restNext != (seg[j] & 1) || cusp) ++id;
        seg[j + 1] = id * 2 + restNext;
        cut[j] = cusp ? -1.0 : 0.0; // cusps: placed by the current later
    }
    for (qint32 j = 0; j < nb;) {
        qint32 e = j;
        while (e < nb && seg[e] == seg[j])
            ++e;
        for (qint32 k = j; k < e; ++k) {
            if (seg[k] & 1) {
                slope[k] = 0;
            } else if (k - 2 * h < j || k + 2 * h >= e) {
                const qint32 a = std::max(j, k - h), b = std::min(e - 1, k + h);
                slope[k] = b > a ? lsSlope(a, b) : (k > j ? slope[k - 1] : 0.0);
            }
        }
        j = e;
    }
    // Where a driven segment meets a resting one, the kink lies where the driven side's
    // straight line reaches zero; a cusp between two driven segments at their boundary. The
    // current's step places both to the sample later (refineCuts).
    const double B = p.B;
    auto centre = [&](qint32 j) { return j * B + (B - 1) / 2; };
    for (qint32 j = 0; j + 1 < nb; ++j) {
        if (seg[j] == seg[j + 1]) continue;
        const bool rests = (seg[j] | seg[j + 1]) & 1;
        cut[j] = (j + 1) * B;
        if (!rests) continue;
        qint32 a, b;
        if (seg[j + 1] & 1) {
            b = j;
            a = b;
            while (a > 0 && seg[a - 1] == seg[j] && b - a + 1 < h)
                --a;
        } else {
            a = j + 1;
            b = a;
            while (b + 1 < nb && seg[b + 1] == seg[j + 1] && b - a + 1 < h)
                ++b;
        }
        if (b - a < 2) continue;
        const double s = lsSlope(a, b) / perMs / B; // per sample
        const double mean = (P[b + 1] - P[a]) / (b - a + 1);
        if (s == 0) continue;
        const double at = (centre(a) + centre(b)) / 2 - mean / s;
        if (at > centre(a) - h * B && at < centre(b) + h * B) cut[j] = at;
    }
    sc.first = 0;
    sc.last = nb - 1;
}

CompensationResult estimateFromBlocks(const Plan &p, double uMax, double uMin,
                                      CompensationScratch &sc)
{
    CompensationResult r;
    const qint32 B = p.B, nb = p.nb, h = p.h;
    const double dtMs = p.dtMs;
    const double *bU = sc.blockU.data();
    const double *bI = sc.blockI.data();
    const qint32 *good = sc.goodPrefix.data();

    // Noise of the block means from their second differences; the median ignores the kinks at
    // the start and end of a half-wave.
    double *w = sc.work.data();
    for (qint32 j = 1; j + 1 < nb; ++j)
        w[j - 1] = std::fabs(bU[j + 1] - 2 * bU[j] + bU[j - 1]);
    const double sigmaBlock = median(w, nb - 2) / 0.6745 / std::sqrt(6.0);
    const double sigmaSample = sigmaBlock * std::sqrt(double(B));
    if (!(uMax - uMin > 10 * sigmaSample)) {
        r.mark = CompensationMark::NoSlope;
        return r;
    }

    // Midpoint currents and two levels of prefix sums, for ramp-weighted sums in O(1); the
    // voltage's prefix sums, also weighted by the block number for the least-squares slopes
    // near kinks. One loop: the four running sums do not wait on each other.
    double *P = sc.prefixU.data();
    double *P1 = sc.prefixJU.data();
    double *S = sc.sumI.data();
    double *SS = sc.sumSumI.data();
    // The sums run in locals: through the arrays, each step would wait on its own store.
    double sumU = 0, sumJU = 0, sumI = 0, sumSumI = 0;
    P[0] = P1[0] = S[0] = SS[0] = 0;
    for (qint32 j = 0; j < nb; ++j) {
        P[j + 1] = sumU += bU[j];
        P1[j + 1] = sumJU += double(j) * bU[j];
        SS[j + 1] = sumSumI += sumI;
        if (j + 1 < nb) S[j + 1] = sumI += (bI[j] + bI[j + 1]) / 2;
    }
    const double slopeScale = 1.0 / (double(h) * double(h + 1) * B * dtMs);
    double *slope = sc.slope.data();
    double *iSmooth = w; // the median is done with it
    qint32 *fit = sc.fit.data();
    qint32 count = 0;
    sc.block = B;
    sc.half = h;
    sc.first = h;
    sc.last = nb - 1 - h;
    // Zero-phase slope: mean of the h blocks after minus mean of the h blocks before, over the
    // distance of their centres. Matching smoothing of the current for the fit.
    for (qint32 j = h; j < nb - h; ++j) {
        slope[j] = ((P[j + h + 1] - P[j + 1]) - (P[j] - P[j - h])) * slopeScale;
        if (good[j + h + 1] - good[j - h] != 2 * h + 1) continue;
        // The slope weighs the increments between block centres j+l and j+l+1 with 1, 2, …, h,
        // h, …, 2, 1 (l = -h … h-1); the current at those midpoints with the same weights.
        iSmooth[j] = (risingRamp(S, SS, j - h, j - 1) + fallingRamp(S, SS, j, j + h - 1)) /
                     (double(h) * (h + 1));
        fit[count++] = j;
    }
    if (count < MinFitBlocks) {
        r.mark = CompensationMark::FewSamples;
        r.fitBlocks = count;
        return r;
    }

    const double noiseVar = 2 * sigmaBlock * sigmaBlock * slopeScale * slopeScale * h;
    Fit f = fitBlocks(slope, iSmooth, fit, count, noiseVar);
    // One refit without the blocks beyond four standard deviations (a spike, the first trace
    // of conduction).
    if (f.signal > 0 && count > 2) {
        double ss = 0;
        for (qint32 a = 0; a < count; ++a) {
            const double e = iSmooth[fit[a]] - f.C * slope[fit[a]] - f.offset;
            ss += e * e;
        }
        const double limit = 4 * std::sqrt(ss / (count - 2));
        qint32 kept = 0;
        for (qint32 a = 0; a < count; ++a) {
            const double e = iSmooth[fit[a]] - f.C * slope[fit[a]] - f.offset;
            if (std::fabs(e) <= limit) fit[kept++] = fit[a];
        }
        if (kept < count && kept >= MinFitBlocks)
            f = fitBlocks(slope, iSmooth, fit, kept, noiseVar);
    }
    r.fitBlocks = f.count;
    r.C = f.C;
    r.offset = f.offset;

    if (!(f.sxx > 0))
        r.mark = CompensationMark::NoSlope;
    else if (!(f.signal > 0.5 * f.sxx))
        r.mark = CompensationMark::Noisy;
    else if (!std::isfinite(f.C) || f.C < 0)
        r.mark = CompensationMark::Implausible;
    else
        r.mark = CompensationMark::Applied;

    // For the subtraction the slope is sharpened where the doubled kernel fits: the kernel
    // keeps 1 - (omega·T)^2/12 of a sine's slope, and (4·D(T) - D(2T)) / 3 cancels that term,
    // so no share of the capacitive current stays behind (T = 0.6 ms: 0.3 % at 50 Hz).
    const double slopeScale2 = 1.0 / (2.0 * h * (2 * h + 1) * B * dtMs);
    for (qint32 j = 2 * h; j < nb - 2 * h; ++j) {
        const double d2 = ((P[j + 2 * h + 1] - P[j + 1]) - (P[j] - P[j - 2 * h])) * slopeScale2;
        slope[j] = (4 * slope[j] - d2) / 3;
    }
    kinkAwareSlopes(p, sigmaBlock, sc);
    return r;
}

double conductionThreshold(double uMax, double uMin)
{
    return NonConductingShare * std::max(std::fabs(uMax), std::fabs(uMin));
}

} // namespace

CompensationResult EstimateCapacitance(const CompensationInput &in, CompensationScratch &sc)
{
    sc.last = -1;
    const Plan p =
        makePlan(std::min<qint32>(in.length, qint32(sc.blockU.size())), in.sampleFrequency);
    if (!p.ok) return CompensationResult{CompensationMark::FewSamples};
    blocksFromValues(in, p, conductionThreshold(in.uMax, in.uMin), sc);
    return estimateFromBlocks(p, in.uMax, in.uMin, sc);
}

CompensationResult EstimateCapacitanceFromCodes(const RecordInput &rec, const ClipLimits &clip,
                                                CompensationScratch &sc, RecordStats &voltage)
{
    sc.last = -1;
    const Plan p =
        makePlan(std::min<qint32>(rec.length, qint32(sc.blockU.size())), rec.sampleFrequency);
    if (!p.ok) {
        VoltageExtremes(rec, voltage);
        return CompensationResult{CompensationMark::FewSamples};
    }
    VoltageExtremes(rec, blocksFromCodes(rec, p, sc), voltage);
    goodBlocksFromCodes(rec, clip, p, conductionThreshold(voltage.UMax, voltage.UMin), sc);
    return estimateFromBlocks(p, voltage.UMax, voltage.UMin, sc);
}

} // namespace scope
