// Record generation: the voltage and current the two scope channels see during one capture.
#pragma once

#include "model.h"

#include <cstdint>
#include <limits>

namespace sim
{

// Everything one record depends on, captured at its trigger.
struct RecordRequest {
    // Scope side.
    int64_t triggerNs = 0; // start of the pulse (DC) or period (AC) that triggered
    double sampleFrequency = 312500;
    uint64_t length = 3438;
    double preSampleRatio = 0;
    double scopeRange[2] = {8, 8};
    uint64_t coupling[2] = {1, 1};
    unsigned resolution = 12;
    // Source side.
    bool ac = false;
    int64_t firstPulseNs = 0; // first applied pulse (or period start) of the measurement
    int periods = 1;          // applied pulse every N half-waves (DC)
    bool single = false;
    int64_t stopNs = std::numeric_limits<int64_t>::max(); // end of the output, if known
    double peakAtTrigger = 0;                             // volts at the element
    double targetPeak = 0;
    double slewVoltsPerSecond = 0; // 0: the peak jumps to its target
    double voltageFullScale = 1000;
    double currentFullScale = 1e-3;
    ElementModel element;
    double noiseFraction = 0.001; // of the outputs' full scale, standard deviation
    uint64_t noiseSeed = 0;
};

// Fills `length` raw codes per channel (channel 0: voltage output, channel 1: current output).
void generateRecord(const RecordRequest &req, uint16_t *ch0, uint16_t *ch1);

// Highest |current| in amperes during one half-wave (DC) or one period (AC) at this peak.
double pulsePeakCurrent(const ElementModel &element, double peakVolts, bool ac);

// Deterministic 64-bit generator (splitmix64) for noise and garbage bytes.
class SplitMix
{
public:
    explicit SplitMix(uint64_t seed) : m_state(seed) {}
    uint64_t next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Approximately normal, mean 0, standard deviation 1 (sum of four uniforms).
    double gauss()
    {
        const uint64_t r = next();
        const double sum = double(r & 0xFFFF) + double((r >> 16) & 0xFFFF) +
                           double((r >> 32) & 0xFFFF) + double(r >> 48);
        constexpr double kMean = 4 * 32767.5;
        constexpr double kScale = 1.7320508075688772 / 65536.0; // sqrt(3) / 2^16
        return (sum - kMean) * kScale;
    }

private:
    uint64_t m_state;
};

} // namespace sim
