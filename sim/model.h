// The test unit's lists and the elements under test: the physical part of the station model.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace sim
{

inline constexpr std::array<double, 13> kCurrentRangesA{
    10e-6, 20e-6, 50e-6, 100e-6, 200e-6, 500e-6, 1e-3, 2e-3, 5e-3, 10e-3, 20e-3, 50e-3, 100e-3};
inline constexpr std::array<double, 6> kVoltageRangesV{200, 500, 1000, 2000, 5000, 10000};
inline constexpr int kRateCount = 11; // "1 aus 1" .. "1 aus 10", "Single"
inline constexpr int kRateSingle = 10;
inline constexpr int kElementCount = 6; // "Aus", "1 +", "1 -", "2 +", "2 -", "~"
inline constexpr int kElementAc = 5;
inline constexpr double kOutputFullScaleVolts = 7.5;
inline constexpr int64_t kHalfWaveNs = 10'000'000; // 50 Hz mains

// Half-waves between applied pulses (DC) or periods between captured periods (AC).
inline int ratePeriods(int rate)
{
    return rate >= kRateSingle ? 1 : rate + 1;
}

struct ElementModel {
    enum class Kind { Varistor, Avalanche, Resistor };
    Kind kind = Kind::Varistor;
    // Varistor: I = iRef * (U / uRef)^alpha.
    double uRef = 1500;
    double iRef = 1e-3;
    double alpha = 30;
    // Avalanche: I = (U - breakdown) / rDyn above the breakdown voltage.
    double breakdown = 800;
    double rDyn = 50e3;
    // Resistor: I = U / r.
    double r = 1e9;
    // Parallel capacitance in farads.
    double c = 200e-12;

    // Below this fraction of uRef the power law is under 1e-17 of iRef: treated as zero.
    double varistorFloor = 0.2636;

    // Recomputes derived values after a parameter change.
    void prepare();
    // Conduction current for a voltage of either sign (the element is symmetric).
    double current(double u) const;
    std::string describe() const;
};

ElementModel defaultVaristor();
ElementModel defaultAvalanche();

// Element index 0..5 from "1", "1+", "1 +", "2-", "~", ...; -1 when not an element.
int parseElement(const std::string &text);

// Applies "key=value" pairs to a model of the named kind; false with a reason on error.
bool configureElement(ElementModel &model, const std::string &kind, const std::string &params,
                      std::string &error);

} // namespace sim
