// Value rules of the simulated two-channel scope, shared by the library and the simulator.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace sim::scope
{

inline constexpr double kClockHz = 50e6;
inline constexpr uint64_t kMaxDivider = 50'000'000; // lowest frequency 1 Hz
inline constexpr uint64_t kRecordLengthMax = 131072;
inline constexpr std::array<double, 9> kRanges{0.2, 0.4, 0.8, 2, 4, 8, 20, 40, 80};
inline constexpr std::array<uint8_t, 4> kResolutions{8, 12, 14, 16};
inline constexpr uint64_t kCouplingDcVolt = 1;
inline constexpr uint64_t kCouplingAcVolt = 2;

// Nearest frequency the 50 MHz clock reaches by integer division.
inline double nearestSampleFrequency(double hz)
{
    if (!(hz > 0)) return kClockHz / double(kMaxDivider);
    const double exact = kClockHz / hz;
    uint64_t lo = exact < 1 ? 1 : uint64_t(std::floor(exact));
    if (lo > kMaxDivider) lo = kMaxDivider;
    const uint64_t hi = lo < kMaxDivider ? lo + 1 : lo;
    const double fLo = kClockHz / double(lo);
    const double fHi = kClockHz / double(hi);
    return std::fabs(fLo - hz) <= std::fabs(fHi - hz) ? fLo : fHi;
}

// Smallest input range that holds |volts|; the largest one beyond that.
inline double rangeAtOrAbove(double volts)
{
    for (double r : kRanges)
        if (r >= std::fabs(volts) - 1e-12) return r;
    return kRanges.back();
}

inline uint8_t resolutionAtOrAbove(unsigned bits)
{
    for (uint8_t r : kResolutions)
        if (r >= bits) return r;
    return kResolutions.back();
}

// Raw codes: unsigned, bottom of the span 0, zero in the middle; the top of the span is one code
// above the highest code (not reachable).
inline int64_t rawMin(unsigned)
{
    return 0;
}
inline int64_t rawZero(unsigned bits)
{
    return int64_t(1) << (bits - 1);
}
inline int64_t rawMax(unsigned bits)
{
    return (int64_t(1) << bits) - 1;
}

// Span in volts of a channel: bipolar ranges for the volt couplings.
inline double span(double range, uint64_t coupling)
{
    return (coupling & 15) != 0 ? 2 * range : range;
}

} // namespace sim::scope
