// Records of a varistor with its parallel capacitance as the station's scope sees them: a 50 Hz
// half-wave (or full sine) of the HV source, the element's current I = Iref·(U/Uref)^alpha plus
// C·dU/dt, seeded Gaussian noise of 0.1 % of full scale on both outputs (7.5 V at full scale),
// 12-bit codes of a bipolar 8 V scope range, clipped at its ends. The same model as the
// simulator's, written out here because src/ and its tests do not link sim/.
#pragma once

#include "scope/recordprocessing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace synth
{

struct Element {
    double c = 200e-12; // farads
    bool varistor = true;
    double uRef = 1500, iRef = 1e-3, alpha = 30;

    double conduction(double u) const
    {
        if (!varistor) return 0;
        const double x = std::fabs(u) / uRef;
        const double i = x > std::exp(-40.0 / alpha) ? iRef * std::pow(x, alpha) : 0.0;
        return u < 0 ? -i : i;
    }
};

struct Shot {
    Element element;
    double peakVolts = 1000;
    double voltageRange = 2000;    // volts at 7.5 V output, unit "V"
    double currentRange = 100;     // in the current unit at 7.5 V output
    double currentUnitAmps = 1e-6; // "µA"
    double sampleFrequency = 312500;
    int length = 3438;
    bool ac = false;                    // a full sine instead of a half-wave followed by zero
    bool everyHalfWave = false;         // "1 aus 1": the next half-wave follows at once
    double phaseFrom = 0, phaseTo = -1; // a window of the wave (radians); to < 0: the whole record
    double noise = 0.001;               // of full scale, standard deviation
    std::uint64_t seed = 1;
    double dcVolts = -1; // >= 0: a constant voltage instead of the wave
};

class Gauss
{
public:
    explicit Gauss(std::uint64_t seed) : s_(seed) {}
    double next() // approximately normal: sum of four uniforms, as the simulator draws it
    {
        std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        const double sum = double(z & 0xFFFF) + double((z >> 16) & 0xFFFF) +
                           double((z >> 32) & 0xFFFF) + double(z >> 48);
        return (sum - 4 * 32767.5) * (1.7320508075688772 / 65536.0);
    }

private:
    std::uint64_t s_;
};

inline constexpr int Bits = 12;
inline constexpr qint32 ZeroCode = 1 << (Bits - 1);
inline constexpr int MaxCode = (1 << Bits) - 1;
inline constexpr double ScopeSpan = 16.0; // bipolar 8 V range

// One record: raw codes, the true element current (in the current unit) and the conversion.
struct Record {
    std::vector<quint16> rawU, rawI;
    std::vector<double> trueU, trueConduction, trueCapacitive;
    std::vector<double> U, I, T, Steps;
    scope::RecordInput in;
    scope::ChannelCalibration cal;

    explicit Record(const Shot &s)
    {
        const size_t n = size_t(s.length);
        rawU.resize(n);
        rawI.resize(n);
        trueU.resize(n);
        trueConduction.resize(n);
        trueCapacitive.resize(n);
        U.resize(n);
        I.resize(n);
        T.resize(n);
        Steps.resize(n);
        Gauss g(s.seed);
        const double omega = M_PI / 0.010;
        const double sigma = s.noise * 7.5;
        const double codesPerVolt = double(1 << Bits) / ScopeSpan;
        const double dt = 1.0 / s.sampleFrequency;
        auto code = [&](double volts) {
            return quint16(std::clamp(ZeroCode + volts * codesPerVolt, 0.0, double(MaxCode)) + 0.5);
        };
        for (size_t k = 0; k < n; ++k) {
            double phase = omega * dt * double(k);
            if (s.phaseTo >= 0)
                phase = s.phaseFrom + (s.phaseTo - s.phaseFrom) * double(k) / double(n - 1);
            double u = 0, dudt = 0;
            if (s.dcVolts >= 0) {
                u = s.dcVolts;
            } else if (s.ac || phase < M_PI) {
                u = s.peakVolts * std::sin(phase);
                dudt = s.peakVolts * omega * std::cos(phase);
            } else if (s.everyHalfWave) {
                u = -s.peakVolts * std::sin(phase);
                dudt = -s.peakVolts * omega * std::cos(phase);
            }
            const double amps = s.element.conduction(u);
            const double capAmps = s.element.c * dudt;
            trueU[k] = u;
            trueConduction[k] = amps / s.currentUnitAmps;
            trueCapacitive[k] = capAmps / s.currentUnitAmps;
            const double vU = u * 7.5 / s.voltageRange + sigma * g.next();
            const double vI =
                (amps + capAmps) / s.currentUnitAmps * 7.5 / s.currentRange + sigma * g.next();
            rawU[k] = code(vU);
            rawI[k] = code(vI);
        }
        cal = scope::MakeChannelCalibration(0, ZeroCode, MaxCode, false, 8, 1);
        in.rawU = rawU.data();
        in.rawI = rawI.data();
        in.length = s.length;
        in.offsetU = ZeroCode;
        in.offsetI = ZeroCode;
        in.fU = scope::ScaleFactor(qint32(s.voltageRange), cal.voltsPerCode, 1.0);
        in.fI = scope::ScaleFactor(qint32(s.currentRange), cal.voltsPerCode, 1.0);
        in.sampleFrequency = s.sampleFrequency;
        in.maxMethode = scope::Spannung;
    }

    scope::RecordArrays arrays() { return {U.data(), I.data(), T.data(), Steps.data()}; }
    scope::RecordStats convert() { return scope::ConvertRecord(in, arrays()); }
};

} // namespace synth
