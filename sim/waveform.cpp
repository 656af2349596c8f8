#include "waveform.h"

#include "scopemath.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sim
{

namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfWaveS = double(kHalfWaveNs) * 1e-9;

struct Quantiser {
    double codesPerVolt;
    double zero;
    double top;
    Quantiser(double range, uint64_t coupling, unsigned bits)
        : codesPerVolt(double(int64_t(1) << bits) / scope::span(range, coupling)),
          zero(double(scope::rawZero(bits))), top(double(scope::rawMax(bits)))
    {
        if ((coupling & 15) == 0) // unipolar span: zero at the bottom code
            zero = 0;
    }
    uint16_t operator()(double volts) const
    {
        // Clamped first, so truncating c + 0.5 rounds to the nearest code.
        const double c = std::clamp(zero + volts * codesPerVolt, 0.0, top);
        return uint16_t(int(c + 0.5));
    }
};

// The element's current for |u| up to a record's highest voltage, tabulated once per record:
// the power laws cost an exp and a log per sample otherwise. Linear interpolation between 2048
// steps keeps the error of a 30th power below 1e-5 of the value.
class CurrentTable
{
public:
    CurrentTable(const ElementModel &element, double maxVolts)
    {
        m_step = maxVolts > 0 ? maxVolts / kSteps : 1.0;
        m_inv = 1.0 / m_step;
        for (int k = 0; k <= kSteps + 1; ++k)
            m_table[size_t(k)] = element.current(m_step * k);
    }
    double operator()(double u) const
    {
        const double a = std::fabs(u) * m_inv;
        const int k = std::min(int(a), kSteps);
        const double f = a - k;
        const double i = m_table[size_t(k)] + (m_table[size_t(k) + 1] - m_table[size_t(k)]) * f;
        return u < 0 ? -i : i;
    }

private:
    static constexpr int kSteps = 2048;
    double m_step, m_inv;
    std::array<double, kSteps + 2> m_table{};
};

} // namespace

void generateRecord(const RecordRequest &req, uint16_t *ch0, uint16_t *ch1)
{
    const uint64_t n = std::min<uint64_t>(req.length, scope::kRecordLengthMax);
    const unsigned bits = scope::resolutionAtOrAbove(req.resolution);
    const Quantiser qU(req.scopeRange[0], req.coupling[0], bits);
    const Quantiser qI(req.scopeRange[1], req.coupling[1], bits);
    const double voltsPerElementVolt = kOutputFullScaleVolts / req.voltageFullScale;
    const double voltsPerAmpere = kOutputFullScaleVolts / req.currentFullScale;
    const double sigma = req.noiseFraction * kOutputFullScaleVolts;
    const double dt = 1.0 / req.sampleFrequency;
    const double pre = std::floor(req.preSampleRatio * double(n));
    const double startOffset = double(req.triggerNs - req.firstPulseNs) * 1e-9 - pre * dt;
    const double stopOffset = req.stopNs == std::numeric_limits<int64_t>::max()
                                  ? std::numeric_limits<double>::infinity()
                                  : double(req.stopNs - req.firstPulseNs) * 1e-9;
    const double peakDelta = req.targetPeak - req.peakAtTrigger;
    const double slew = req.slewVoltsPerSecond;
    const int periods = std::max(1, req.periods);
    constexpr double omega = kPi / kHalfWaveS; // one half-wave is half a turn
    const double cap = req.element.c;
    const CurrentTable current(
        req.element, std::max(std::fabs(req.peakAtTrigger), std::fabs(req.targetPeak)) * 1.001);
    SplitMix rng(req.noiseSeed);

    // Position on the mains: half-wave index h and the fraction of it, advanced per sample;
    // sin and cos of pi * fraction by rotation, re-seeded at each half-wave and every 1024
    // samples so rounding cannot build up.
    const double dx = dt / kHalfWaveS;
    const double rotS = std::sin(kPi * dx), rotC = std::cos(kPi * dx);
    int64_t h = 0;
    double frac = 0, s = 0, c = 1;
    bool seeded = false;

    for (uint64_t i = 0; i < n; ++i) {
        const double d = startOffset + double(i) * dt; // seconds since the first pulse
        double u = 0;
        double dudt = 0;
        if (d >= 0 && d < stopOffset) {
            if (!seeded || (i & 1023) == 0) {
                const double x = d / kHalfWaveS;
                h = int64_t(std::floor(x));
                frac = x - double(h);
                sincos(kPi * frac, &s, &c);
                seeded = true;
            } else {
                frac += dx;
                if (frac >= 1) {
                    frac -= 1;
                    ++h;
                    sincos(kPi * frac, &s, &c);
                } else {
                    const double s1 = s * rotC + c * rotS;
                    c = c * rotC - s * rotS;
                    s = s1;
                }
            }
            bool on;
            double sign = 1;
            if (req.ac) {
                on = !req.single || h < 2;
                sign = (h & 1) ? -1 : 1; // sin(pi (h + frac)) = (-1)^h sin(pi frac)
            } else {
                on = req.single ? h == 0 : h % periods == 0;
            }
            if (on) {
                const double tau = double(i) * dt - pre * dt; // since the trigger
                double peak = req.peakAtTrigger;
                if (tau > 0 && peakDelta != 0) {
                    if (slew <= 0)
                        peak = req.targetPeak;
                    else
                        peak += std::clamp(peakDelta, -slew * tau, slew * tau);
                }
                u = sign * peak * s;
                dudt = sign * peak * omega * c;
            }
        }
        const double amps = current(u) + cap * dudt;
        const double vU = u * voltsPerElementVolt + sigma * rng.gauss();
        const double vI = amps * voltsPerAmpere + sigma * rng.gauss();
        ch0[i] = qU(vU);
        ch1[i] = qI(vI);
    }
}

double pulsePeakCurrent(const ElementModel &element, double peakVolts, bool ac)
{
    constexpr int kSteps = 200;
    const double omega = kPi / kHalfWaveS;
    const double span = ac ? 2 * kPi : kPi;
    double best = 0;
    for (int k = 0; k <= kSteps; ++k) {
        const double phase = span * k / kSteps;
        const double i = element.current(peakVolts * std::sin(phase)) +
                         element.c * peakVolts * omega * std::cos(phase);
        best = std::max(best, std::fabs(i));
    }
    return best;
}

} // namespace sim
