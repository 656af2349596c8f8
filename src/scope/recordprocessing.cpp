#include "scope/recordprocessing.h"

#include <cmath>
#include <cstring>

namespace scope
{

ChannelCalibration MakeChannelCalibration(std::int64_t rawMin, std::int64_t rawZero,
                                          std::int64_t rawMax, bool rangeMaxReachable, double range,
                                          std::uint64_t coupling)
{
    ChannelCalibration c;
    c.bottom = rawMin;
    c.zero = rawZero;
    c.top = rangeMaxReachable ? rawMax : rawMax + 1;
    c.span = (coupling & 15) != 0 ? range * 2 : range;
    // An instrument reporting an empty code range would give an infinite factor; zero keeps
    // the record finite and visibly wrong.
    c.voltsPerCode = c.top > c.bottom ? c.span / double(c.top - c.bottom) : 0.0;
    return c;
}

float ScaleFactor(qint32 rangeNumber, double voltsPerCode, double gain)
{
    return float(rangeNumber / FullScaleVolts * voltsPerCode * gain);
}

qint32 ChooseMaxIndex(qint32 maxMethode, qint32 iU, qint32 iI, qint32 iR, double tOfCurrentMax)
{
    switch (maxMethode) {
    case Automatisch:
        return tOfCurrentMax > 4.0 && tOfCurrentMax < 8.0 ? iR : iU;
    case Geometrisch:
        return iR;
    case Strom:
        return iI;
    case Spannung:
    default:
        return iU;
    }
}

namespace
{

// The extremes are found on the integer differences rather than on the converted values: a
// value is the difference times a positive, negative or zero factor, and while the difference
// has at most 29 bits that product is exact, so the order of the values (equal ones included)
// is the order of the differences, or its reverse. Integer compares keep the loop close to the
// plain conversion. Offsets far outside any raw code range take the loop over the values.
constexpr qint32 MaxExactOffset = 1 << 28;

struct CodeExtremes {
    qint32 hi, lo;  // highest and lowest difference
    qint32 kHi = 0; // first sample of each
    qint32 kLo = 0;
};

// Highest and lowest value of a channel from its difference extremes and factor.
void valueExtremes(const CodeExtremes &e, double f, double first, double &max, double &min,
                   qint32 &kMax)
{
    if (f > 0) {
        max = e.hi * f;
        min = e.lo * f;
        kMax = e.kHi;
    } else if (f < 0) {
        max = e.lo * f;
        min = e.hi * f;
        kMax = e.kLo;
    } else { // zero or NaN: no value is greater than the first
        max = min = first;
        kMax = 0;
    }
}

// One loop per kind of method so that the common voltage/current methods do not pay for the
// geometric candidate, and one for negative factors, which need the first sample of the lowest
// difference as well.
template <bool Geometric, bool NegativeFactor>
void convertLoopCodes(const RecordInput &in, const RecordArrays &out, double dt, RecordStats &s)
{
    const quint16 *rawU = in.rawU;
    const quint16 *rawI = in.rawI;
    double *U = out.U;
    double *I = out.I;
    double *T = out.T;
    double *Steps = out.Steps;
    const qint32 offU = in.offsetU;
    const qint32 offI = in.offsetI;
    const double fU = in.fU;
    const double fI = in.fI;

    const qint32 dU0 = qint32(rawU[0]) - offU;
    const qint32 dI0 = qint32(rawI[0]) - offI;
    CodeExtremes eu{dU0, dU0}, ei{dI0, dI0};
    double maxStep = 0;
    qint32 iR = 0;
    // 64-bit: two squared 16-bit differences can exceed the 32-bit range.
    std::int64_t best = 0;
    double uPrev = U[0];
    double iPrev = I[0];
    for (qint32 k = 1; k < in.length; ++k) {
        const qint32 dI = qint32(rawI[k]) - offI;
        const qint32 dU = qint32(rawU[k]) - offU;
        const double i = dI * fI;
        const double u = dU * fU;
        I[k] = i;
        U[k] = u;
        T[k] = k * dt;
        const double du = u - uPrev;
        const double di = i - iPrev;
        const double step = std::sqrt(du * du + di * di);
        Steps[k] = step;
        if (step > maxStep) maxStep = step;
        if constexpr (Geometric) {
            const std::int64_t r = std::int64_t(dI) * dI + std::int64_t(dU) * dU;
            if (r > best) {
                iR = k;
                best = r;
            }
        }
        if (dI > ei.hi) {
            ei.hi = dI;
            ei.kHi = k;
        }
        if (dI < ei.lo) {
            ei.lo = dI;
            if constexpr (NegativeFactor) ei.kLo = k;
        }
        if (dU > eu.hi) {
            eu.hi = dU;
            eu.kHi = k;
        }
        if (dU < eu.lo) {
            eu.lo = dU;
            if constexpr (NegativeFactor) eu.kLo = k;
        }
        uPrev = u;
        iPrev = i;
    }
    s.MaxStep = maxStep;
    valueExtremes(eu, fU, U[0], s.UMax, s.UMin, s.iU);
    valueExtremes(ei, fI, I[0], s.IMax, s.IMin, s.iI);
    s.iR = iR;
}

// The same over the converted values, for offsets where the products may round.
template <bool Geometric>
void convertLoopValues(const RecordInput &in, const RecordArrays &out, double dt, RecordStats &s)
{
    const double fU = in.fU;
    const double fI = in.fI;
    double maxStep = 0;
    double uMax = s.UMax, uMin = s.UMin, iMax = s.IMax, iMin = s.IMin;
    qint32 iU = 0, iI = 0, iR = 0;
    std::int64_t best = 0;
    for (qint32 k = 1; k < in.length; ++k) {
        const qint32 dI = qint32(in.rawI[k]) - in.offsetI;
        const qint32 dU = qint32(in.rawU[k]) - in.offsetU;
        const double i = dI * fI;
        const double u = dU * fU;
        out.I[k] = i;
        out.U[k] = u;
        out.T[k] = k * dt;
        const double du = u - out.U[k - 1];
        const double di = i - out.I[k - 1];
        const double step = std::sqrt(du * du + di * di);
        out.Steps[k] = step;
        if (step > maxStep) maxStep = step;
        if constexpr (Geometric) {
            const std::int64_t r = std::int64_t(dI) * dI + std::int64_t(dU) * dU;
            if (r > best) {
                iR = k;
                best = r;
            }
        }
        if (i > iMax) {
            iMax = i;
            iI = k;
        }
        if (i < iMin) iMin = i;
        if (u > uMax) {
            uMax = u;
            iU = k;
        }
        if (u < uMin) uMin = u;
    }
    s.MaxStep = maxStep;
    s.UMax = uMax;
    s.UMin = uMin;
    s.IMax = iMax;
    s.IMin = iMin;
    s.iU = iU;
    s.iI = iI;
    s.iR = iR;
}

bool exactOffsets(const RecordInput &in)
{
    auto small = [](qint32 o) { return o >= -MaxExactOffset && o <= MaxExactOffset; };
    return small(in.offsetU) && small(in.offsetI);
}

} // namespace

RecordStats ConvertRecord(const RecordInput &in, const RecordArrays &out)
{
    RecordStats s;
    if (in.length < 1) return s;
    const double dt = 1000.0 / in.sampleFrequency;
    out.I[0] = (qint32(in.rawI[0]) - in.offsetI) * double(in.fI);
    out.U[0] = (qint32(in.rawU[0]) - in.offsetU) * double(in.fU);
    out.T[0] = 0;
    out.Steps[0] = 0;
    s.IMax = s.IMin = out.I[0];
    s.UMax = s.UMin = out.U[0];
    s.DurationMs = in.length * dt;
    const bool geometric = in.maxMethode < Spannung;
    if (exactOffsets(in)) {
        if (in.fU < 0 || in.fI < 0) {
            if (geometric)
                convertLoopCodes<true, true>(in, out, dt, s);
            else
                convertLoopCodes<false, true>(in, out, dt, s);
        } else if (geometric) {
            convertLoopCodes<true, false>(in, out, dt, s);
        } else {
            convertLoopCodes<false, false>(in, out, dt, s);
        }
    } else {
        if (geometric)
            convertLoopValues<true>(in, out, dt, s);
        else
            convertLoopValues<false>(in, out, dt, s);
    }
    s.MaxIndex = ChooseMaxIndex(in.maxMethode, s.iU, s.iI, s.iR, out.T[s.iI]);
    return s;
}

CurveStep AppendCurvePoint(const CurveArrays &curve, qint32 last, double u, double i,
                           double setpoint)
{
    CurveStep step;
    const qint32 final = curve.capacity - 1;
    qint32 L = last > final ? final : last;
    step.last = L;
    if (curve.capacity < 1) return step;
    if (L >= 1 && curve.I[L] == i && curve.U[L] == u && curve.Setpoint[L] == setpoint) return step;
    if (L >= final) {
        const size_t moved = size_t(final) * sizeof(double);
        std::memmove(curve.U, curve.U + 1, moved);
        std::memmove(curve.I, curve.I + 1, moved);
        std::memmove(curve.Setpoint, curve.Setpoint + 1, moved);
        L = final;
    } else {
        L = L < 0 ? 0 : L + 1;
    }
    curve.U[L] = u;
    curve.I[L] = i;
    curve.Setpoint[L] = setpoint;
    step.last = L;
    step.stored = true;
    return step;
}

} // namespace scope
