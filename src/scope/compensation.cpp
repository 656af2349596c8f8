#include "scope/compensation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace scope
{

CompensationScratch::CompensationScratch(qint32 capacity)
{
    const size_t n = size_t(std::max<qint32>(capacity, 1));
    blockU.assign(n, 0.0);
    blockI.assign(n, 0.0);
    prefixU.assign(n + 1, 0.0);
    slope.assign(n, 0.0);
    work.assign(n, 0.0);
    goodPrefix.assign(n + 1, 0);
    fit.assign(n, 0);
}

ClipLimits MakeClipLimits(const ChannelCalibration &calU, const ChannelCalibration &calI,
                          qint32 offsetU, qint32 offsetI, float fU, float fI)
{
    // The code below the range top counts as clipped too: whether the top code itself can
    // occur is not kept in the calibration, and one code of margin costs nothing.
    auto limits = [](const ChannelCalibration &c, qint32 offset, float f, double &lo,
                     double &hi) {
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

double median(double *v, qint32 count)
{
    std::nth_element(v, v + count / 2, v + count);
    return v[count / 2];
}

} // namespace

CompensationResult EstimateCapacitance(const CompensationInput &in, CompensationScratch &sc)
{
    CompensationResult r;
    sc.last = -1;
    const qint32 n = std::min<qint32>(in.length, qint32(sc.blockU.size()));
    if (n < 1 || !(in.sampleFrequency > 0)) {
        r.mark = CompensationMark::FewSamples;
        return r;
    }
    const double dtMs = 1000.0 / in.sampleFrequency;
    const qint32 B = std::max<qint32>(1, qint32(std::lround(DerivativeBlockMs / dtMs)));
    const qint32 nb = n / B;
    const qint32 h = std::min<qint32>(
        std::max<qint32>(1, qint32(std::lround(DerivativeHalfWidthMs / (B * dtMs)))),
        (nb - 1) / 2);
    if (nb < 3 || h < 1) {
        r.mark = CompensationMark::FewSamples;
        return r;
    }

    // Block means and which blocks lie wholly below the conduction threshold, unclipped.
    const double threshold =
        NonConductingShare * std::max(std::fabs(in.uMax), std::fabs(in.uMin));
    const ClipLimits &cl = in.clip;
    double *bU = sc.blockU.data();
    double *bI = sc.blockI.data();
    qint32 *good = sc.goodPrefix.data();
    good[0] = 0;
    const double invB = 1.0 / B;
    for (qint32 j = 0; j < nb; ++j) {
        const double *u = in.U + size_t(j) * size_t(B);
        const double *i = in.I + size_t(j) * size_t(B);
        double su = 0, si = 0;
        qint32 bad = 0;
        for (qint32 k = 0; k < B; ++k) {
            su += u[k];
            si += i[k];
            bad += (std::fabs(u[k]) >= threshold) | (u[k] <= cl.uLow) | (u[k] >= cl.uHigh) |
                   (i[k] <= cl.iLow) | (i[k] >= cl.iHigh);
        }
        bU[j] = su * invB;
        bI[j] = si * invB;
        good[j + 1] = good[j] + (bad == 0);
    }

    // Noise of the block means from their second differences; the median ignores the kinks at
    // the start and end of a half-wave.
    double *w = sc.work.data();
    for (qint32 j = 1; j + 1 < nb; ++j)
        w[j - 1] = std::fabs(bU[j + 1] - 2 * bU[j] + bU[j - 1]);
    const double sigmaBlock = median(w, nb - 2) / 0.6745 / std::sqrt(6.0);
    const double sigmaSample = sigmaBlock * std::sqrt(double(B));
    if (!(in.uMax - in.uMin > 10 * sigmaSample)) {
        r.mark = CompensationMark::NoSlope;
        return r;
    }

    // Zero-phase slope: mean of the h blocks after minus mean of the h blocks before, over the
    // distance of their centres. Matching smoothing of the current for the fit.
    double *P = sc.prefixU.data();
    P[0] = 0;
    for (qint32 j = 0; j < nb; ++j)
        P[j + 1] = P[j] + bU[j];
    const double slopeScale = 1.0 / (double(h) * double(h + 1) * B * dtMs);
    double *slope = sc.slope.data();
    double *iSmooth = w; // the median is done with it
    qint32 *fit = sc.fit.data();
    qint32 count = 0;
    sc.block = B;
    sc.half = h;
    sc.first = h;
    sc.last = nb - 1 - h;
    for (qint32 j = h; j < nb - h; ++j) {
        slope[j] = ((P[j + h + 1] - P[j + 1]) - (P[j] - P[j - h])) * slopeScale;
        if (good[j + h + 1] - good[j - h] != 2 * h + 1) continue;
        double s = 0;
        for (qint32 l = -h; l < h; ++l) {
            const double g = l < 0 ? double(l + h + 1) : double(h - l);
            s += g * (bI[j + l] + bI[j + l + 1]);
        }
        iSmooth[j] = s / (2.0 * h * (h + 1));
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
        if (kept < count && kept >= MinFitBlocks) f = fitBlocks(slope, iSmooth, fit, kept, noiseVar);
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
    // so no share of the capacitive current stays behind (T = 0.5 ms: 0.2 % at 50 Hz).
    const double slopeScale2 = 1.0 / (2.0 * h * (2 * h + 1) * B * dtMs);
    for (qint32 j = 2 * h; j < nb - 2 * h; ++j) {
        const double d2 = ((P[j + 2 * h + 1] - P[j + 1]) - (P[j] - P[j - 2 * h])) * slopeScale2;
        slope[j] = (4 * slope[j] - d2) / 3;
    }
    return r;
}

void SubtractCapacitiveCurrent(const CompensationInput &in, double C,
                               const CompensationScratch &sc, double *I)
{
    const qint32 n = in.length;
    if (sc.last < sc.first || n < 1 || C == 0) return;
    const double *slope = sc.slope.data();
    const double B = sc.block;
    const double half = (B - 1) / 2; // a block's centre from its first sample
    auto centre = [&](qint32 j) { return j * B + half; };
    qint32 k = 0;
    // Before the first full kernel: its slope held.
    const double s0 = C * slope[sc.first];
    for (const qint32 end = std::min<qint32>(n, qint32(std::floor(centre(sc.first))) + 1); k < end;
         ++k)
        I[k] -= s0;
    // Between block centres: the slopes interpolated, which keeps the kernel symmetric.
    for (qint32 j = sc.first; j < sc.last; ++j) {
        const double a = C * slope[j];
        const double d = C * (slope[j + 1] - slope[j]) / B;
        const double c = centre(j);
        const qint32 end = std::min<qint32>(n, qint32(std::floor(centre(j + 1))) + 1);
        for (; k < end; ++k)
            I[k] -= a + (k - c) * d;
    }
    const double s1 = C * slope[sc.last];
    for (; k < n; ++k)
        I[k] -= s1;
}

namespace
{

// Everything ConvertRecord derives from the current, again from the compensated values.
void restat(const RecordInput &rec, const RecordArrays &out, RecordStats &s)
{
    const qint32 n = rec.length;
    const double *U = out.U;
    const double *I = out.I;
    double *Steps = out.Steps;
    const bool geometric = rec.maxMethode < Spannung;
    // The geometric distance in code units, as the conversion measures it.
    const double gU = rec.fU != 0 ? 1.0 / rec.fU : 0.0;
    const double gI = rec.fI != 0 ? 1.0 / rec.fI : 0.0;
    double maxStep = 0, iMax = I[0], iMin = I[0], best = 0;
    qint32 iI = 0, iR = 0;
    for (qint32 k = 1; k < n; ++k) {
        const double du = U[k] - U[k - 1];
        const double di = I[k] - I[k - 1];
        const double step = std::sqrt(du * du + di * di);
        Steps[k] = step;
        if (step > maxStep) maxStep = step;
        if (I[k] > iMax) {
            iMax = I[k];
            iI = k;
        }
        if (I[k] < iMin) iMin = I[k];
        if (geometric) {
            const double cu = U[k] * gU, ci = I[k] * gI;
            const double r = cu * cu + ci * ci;
            if (r > best) {
                best = r;
                iR = k;
            }
        }
    }
    s.MaxStep = maxStep;
    s.IMax = iMax;
    s.IMin = iMin;
    s.iI = iI;
    if (geometric) s.iR = iR;
    s.MaxIndex = ChooseMaxIndex(rec.maxMethode, s.iU, s.iI, s.iR, out.T[s.iI]);
}

} // namespace

CompensationResult CompensateRecord(const RecordInput &rec, const RecordArrays &out,
                                    const ClipLimits &clip, double *iRaw, RecordStats &stats,
                                    CompensationScratch &scratch)
{
    const qint32 n = rec.length;
    if (n < 1) return CompensationResult{core::CompensationMark::FewSamples};
    std::memcpy(iRaw, out.I, size_t(n) * sizeof(double));
    CompensationInput in;
    in.U = out.U;
    in.I = out.I;
    in.length = n;
    in.sampleFrequency = rec.sampleFrequency;
    in.uMax = stats.UMax;
    in.uMin = stats.UMin;
    in.clip = clip;
    const CompensationResult r = EstimateCapacitance(in, scratch);
    if (r.mark != core::CompensationMark::Applied) return r;
    SubtractCapacitiveCurrent(in, r.C, scratch, out.I);
    restat(rec, out, stats);
    return r;
}

double UnitPrefixFactor(const QString &unit)
{
    if (unit.size() < 2) return 1;
    switch (unit.at(0).unicode()) {
    case u'p': return 1e-12;
    case u'n': return 1e-9;
    case u'u':
    case u'\u00B5': // micro sign
    case u'\u03BC': // Greek mu
        return 1e-6;
    case u'm': return 1e-3;
    case u'k': return 1e3;
    case u'M': return 1e6;
    case u'G': return 1e9;
    default: return 1;
    }
}

double CapacitancePf(double C, const QString &unitI, const QString &unitU)
{
    // C is in current units per (voltage unit per ms): farads = C · fI / (fU · 1000).
    return C * UnitPrefixFactor(unitI) / UnitPrefixFactor(unitU) * 1e9;
}

QString CompensationMarkText(core::CompensationMark mark)
{
    switch (mark) {
    case core::CompensationMark::NoSlope: return QStringLiteral("keine Spannungsänderung");
    case core::CompensationMark::FewSamples:
        return QStringLiteral("zu wenige Werte ohne Leitung");
    case core::CompensationMark::Noisy: return QStringLiteral("Spannungsanstieg im Rauschen");
    case core::CompensationMark::Implausible: return QStringLiteral("Kapazität unplausibel");
    case core::CompensationMark::Off:
    case core::CompensationMark::Applied: break;
    }
    return QString();
}

} // namespace scope
