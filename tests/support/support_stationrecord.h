#pragma once
// Records as the station gives them, for the chart's tests and benchmarks: a 50 Hz half-wave of
// 0.9 kV over 60 % of the record, then rest, on a 1 kV voltage and a 10 µA current range with
// 12-bit steps; a varistor-like current, clipped, or with a capacitive part that opens the
// loop, and `noise` in steps (standard deviation) on both channels.
#include "core/samples.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace stationrecord
{

enum class Kind { Sine, Clipped, Noisy, Capacitive };

inline void Fill(core::TSample &s, int n, Kind kind, double noise, std::mt19937 &rng)
{
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double lsbU = 2.0 / 4096, lsbI = 20.0 / 4096;
    const double halfWave = 0.6 * n; // samples of the applied half-wave; the rest decays
    double maxStep = 0, uMax = -1;
    int maxIndex = 0;
    for (int k = 0; k < n; ++k) {
        const double ph = k / halfWave * M_PI;
        double u = k < halfWave ? 0.9 * std::sin(ph) : 0.0;
        const double du = k < halfWave ? 0.9 * std::cos(ph) : 0.0;
        if (kind == Kind::Clipped) u = std::min(u, 0.6);
        double i = 8.0 * std::pow(std::max(u, 0.0) / 0.9, 8);
        if (kind == Kind::Clipped) i = std::min(3.0 * i, 10.0);
        if (kind == Kind::Capacitive) i += 4.0 * du;
        if (kind == Kind::Noisy) i += 1.5 * du;
        u = std::round((u + noise * lsbU * gauss(rng)) / lsbU) * lsbU;
        i = std::round((i + noise * lsbI * gauss(rng)) / lsbI) * lsbI;
        s.U[size_t(k)] = u;
        s.I[size_t(k)] = i;
        s.T[size_t(k)] = k * 0.003;
        s.Steps[size_t(k)] =
            k == 0 ? 0 : std::hypot(u - s.U[size_t(k) - 1], i - s.I[size_t(k) - 1]);
        maxStep = std::max(maxStep, s.Steps[size_t(k)]);
        if (u > uMax) {
            uMax = u;
            maxIndex = k;
        }
    }
    s.RecordLength = n;
    s.MaxStep = maxStep;
    s.MaxIndex = maxIndex;
    s.DurationMs = n * 0.003;
}

} // namespace stationrecord
