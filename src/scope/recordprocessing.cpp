#include "scope/recordprocessing.h"

#include <algorithm>
#include <cmath>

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
// is the order of the differences, or its reverse. Offsets far outside any raw code range take
// the loop over the values.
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

// The first sample holding `code`: blocks are tested whole (a loop the compiler vectorises)
// until one holds it, then that block is scanned.
qint32 firstIndexOf(const quint16 *raw, qint32 n, quint16 code)
{
    constexpr qint32 Block = 64;
    qint32 k = 0;
    for (; k + Block <= n; k += Block) {
        unsigned hits = 0; // a count, not a flag: the compiler vectorises a sum
        for (qint32 j = 0; j < Block; ++j)
            hits += raw[k + j] == code ? 1u : 0u;
        if (hits != 0) break;
    }
    while (k < n && raw[k] != code)
        ++k;
    return k;
}

// Highest and lowest code of both channels: a loop the compiler vectorises. The codes are
// compared as signed 16-bit numbers after flipping the top bit (same order), because the
// baseline x86-64 vector unit has signed 16-bit maximum and minimum only.
struct CodeRange {
    quint16 uHi, uLo, iHi, iLo;
};
CodeRange codeRange(const quint16 *rawU, const quint16 *rawI, qint32 n)
{
    auto biased = [](quint16 c) { return qint16(c ^ 0x8000); };
    qint16 uHi = biased(rawU[0]), uLo = uHi, iHi = biased(rawI[0]), iLo = iHi;
    for (qint32 k = 1; k < n; ++k) {
        const qint16 u = biased(rawU[k]);
        const qint16 i = biased(rawI[k]);
        uHi = u > uHi ? u : uHi;
        uLo = u < uLo ? u : uLo;
        iHi = i > iHi ? i : iHi;
        iLo = i < iLo ? i : iLo;
    }
    auto code = [](qint16 b) { return quint16(quint16(b) ^ 0x8000); };
    return CodeRange{code(uHi), code(uLo), code(iHi), code(iLo)};
}

// Conversion, step lengths and, for the geometric methods, the candidate in one loop whose cost
// is that of the square root per sample. The extremes come from a separate vectorised pass over
// the codes (inside this loop they would push its variables out of the registers), and the
// first sample of an extreme is looked up afterwards, only for the extremes that are used.
template <bool Geometric>
void convertScanCodes(const RecordInput &in, const RecordArrays &out, double dt, RecordStats &s)
{
    const quint16 *rawU = in.rawU;
    const quint16 *rawI = in.rawI;
    double *U = out.U;
    double *I = out.I;
    double *T = out.T;
    double *Steps = out.Steps;
    const qint32 n = in.length;
    const qint32 offU = in.offsetU;
    const qint32 offI = in.offsetI;
    const double fU = in.fU;
    const double fI = in.fI;

    double maxStep = 0;
    qint32 iR = 0;
    // 64-bit: two squared 16-bit differences can exceed the 32-bit range.
    std::int64_t best = 0;
    double uPrev = U[0];
    double iPrev = I[0];
    for (qint32 k = 1; k < n; ++k) {
        const qint32 dU = qint32(rawU[k]) - offU;
        const qint32 dI = qint32(rawI[k]) - offI;
        const double u = dU * fU;
        const double i = dI * fI;
        U[k] = u;
        I[k] = i;
        T[k] = k * dt;
        const double du = u - uPrev;
        const double di = i - iPrev;
        const double step = std::sqrt(du * du + di * di);
        Steps[k] = step;
        maxStep = std::max(maxStep, step); // a NaN step (NaN factor) never becomes the maximum
        if constexpr (Geometric) {
            const std::int64_t r = std::int64_t(dI) * dI + std::int64_t(dU) * dU;
            if (r > best) {
                iR = k;
                best = r;
            }
        }
        uPrev = u;
        iPrev = i;
    }
    s.MaxStep = maxStep;
    s.iR = iR;

    const CodeRange c = codeRange(rawU, rawI, n);
    // The first sample of the extreme that gives each channel's highest value.
    const CodeExtremes eu{qint32(c.uHi) - offU, qint32(c.uLo) - offU,
                          fU > 0 ? firstIndexOf(rawU, n, c.uHi) : 0,
                          fU < 0 ? firstIndexOf(rawU, n, c.uLo) : 0};
    const CodeExtremes ei{qint32(c.iHi) - offI, qint32(c.iLo) - offI,
                          fI > 0 ? firstIndexOf(rawI, n, c.iHi) : 0,
                          fI < 0 ? firstIndexOf(rawI, n, c.iLo) : 0};
    valueExtremes(eu, fU, U[0], s.UMax, s.UMin, s.iU);
    valueExtremes(ei, fI, I[0], s.IMax, s.IMin, s.iI);
}

// Highest and lowest code of one channel, as codeRange.
void channelRange(const quint16 *raw, qint32 n, quint16 &hi, quint16 &lo)
{
    auto biased = [](quint16 c) { return qint16(c ^ 0x8000); };
    qint16 h = biased(raw[0]), l = h;
    for (qint32 k = 1; k < n; ++k) {
        const qint16 c = biased(raw[k]);
        h = c > h ? c : h;
        l = c < l ? c : l;
    }
    hi = quint16(quint16(h) ^ 0x8000);
    lo = quint16(quint16(l) ^ 0x8000);
}

} // namespace

bool ExactCodeOrder(const RecordInput &in)
{
    auto small = [](qint32 o) { return o >= -MaxExactOffset && o <= MaxExactOffset; };
    return small(in.offsetU) && small(in.offsetI);
}

void VoltageExtremes(const RecordInput &in, RecordStats &s)
{
    if (in.length < 1) return;
    ChannelCodes c;
    channelRange(in.rawU, in.length, c.hi, c.lo);
    VoltageExtremes(in, c, s);
}

void VoltageExtremes(const RecordInput &in, const ChannelCodes &c, RecordStats &s)
{
    if (in.length < 1) return;
    const qint32 n = in.length, off = in.offsetU;
    const double f = in.fU;
    auto first = [&](quint16 code, qint32 from) {
        from = std::clamp<qint32>(from, 0, n);
        const qint32 k = from + firstIndexOf(in.rawU + from, n - from, code);
        return k < n ? k : firstIndexOf(in.rawU, n, code);
    };
    const CodeExtremes e{qint32(c.hi) - off, qint32(c.lo) - off, f > 0 ? first(c.hi, c.hiFrom) : 0,
                         f < 0 ? first(c.lo, c.loFrom) : 0};
    valueExtremes(e, f, (qint32(in.rawU[0]) - off) * f, s.UMax, s.UMin, s.iU);
}

void ValueExtremes(const RecordInput &in, const RecordArrays &out, RecordStats &s)
{
    const bool geometric = in.maxMethode < Spannung;
    s.UMax = s.UMin = out.U[0];
    s.IMax = s.IMin = out.I[0];
    double uMax = s.UMax, uMin = s.UMin, iMax = s.IMax, iMin = s.IMin;
    qint32 iU = 0, iI = 0, iR = 0;
    std::int64_t best = 0;
    for (qint32 k = 1; k < in.length; ++k) {
        const double i = out.I[k];
        const double u = out.U[k];
        if (geometric) {
            const std::int64_t dI = qint32(in.rawI[k]) - in.offsetI;
            const std::int64_t dU = qint32(in.rawU[k]) - in.offsetU;
            const std::int64_t r = dI * dI + dU * dU;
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
    s.UMax = uMax;
    s.UMin = uMin;
    s.IMax = iMax;
    s.IMin = iMin;
    s.iU = iU;
    s.iI = iI;
    s.iR = iR;
}

void ConvertSamples(const RecordInput &in, const RecordArrays &out)
{
    const double fU = in.fU;
    const double fI = in.fI;
    const double dt = 1000.0 / in.sampleFrequency;
    for (qint32 k = 0; k < in.length; ++k) {
        out.U[k] = (qint32(in.rawU[k]) - in.offsetU) * fU;
        out.I[k] = (qint32(in.rawI[k]) - in.offsetI) * fI;
        out.T[k] = k * dt;
    }
    if (in.length > 0) out.T[0] = 0; // also for a zero frequency, where 0 * dt is not a number
}

double StepLengths(const RecordArrays &out, qint32 length)
{
    const double *U = out.U;
    const double *I = out.I;
    double *Steps = out.Steps;
    double maxStep = 0;
    if (length < 1) return maxStep;
    Steps[0] = 0;
    for (qint32 k = 1; k < length; ++k) {
        const double du = U[k] - U[k - 1];
        const double di = I[k] - I[k - 1];
        const double step = std::sqrt(du * du + di * di);
        Steps[k] = step;
        maxStep = std::max(maxStep, step);
    }
    return maxStep;
}

RecordStats ConvertRecord(const RecordInput &in, const RecordArrays &out)
{
    RecordStats s;
    if (in.length < 1) return s;
    const double dt = 1000.0 / in.sampleFrequency;
    s.DurationMs = in.length * dt;
    out.U[0] = (qint32(in.rawU[0]) - in.offsetU) * double(in.fU);
    out.I[0] = (qint32(in.rawI[0]) - in.offsetI) * double(in.fI);
    out.T[0] = 0;
    out.Steps[0] = 0;
    s.UMax = s.UMin = out.U[0];
    s.IMax = s.IMin = out.I[0];

    // 1. U, I, T and the steps, with the extremes.
    if (ExactCodeOrder(in)) {
        if (in.maxMethode < Spannung)
            convertScanCodes<true>(in, out, dt, s);
        else
            convertScanCodes<false>(in, out, dt, s);
    } else {
        ConvertSamples(in, out);
        s.MaxStep = StepLengths(out, in.length);
        ValueExtremes(in, out, s);
    }
    // 2. U and I are complete here. A correction of the converted values goes in at this
    //    point and then takes the steps and the extremes again from the corrected values
    //    (StepLengths, ValueExtremes).
    // 3. The maximum point.
    s.MaxIndex = ChooseMaxIndex(in.maxMethode, s.iU, s.iI, s.iR, out.T[s.iI]);
    return s;
}

} // namespace scope
