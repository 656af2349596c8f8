#pragma once
// What the record benchmarks share: the plain-conversion floor they are measured against, and
// a median timer. Include it only from a file compiled with the record loop's flags, so the
// floor is built as the code it is compared with.
#include "scope/recordprocessing.h"

#include <QFile>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace benchscope
{

// The floor: conversion to voltage, current, time and step length, nothing else.
__attribute__((noinline)) inline void ConversionFloor(const scope::RecordInput &in,
                                                      const scope::RecordArrays &out)
{
    const double dt = 1000.0 / in.sampleFrequency;
    const double fU = in.fU, fI = in.fI;
    out.U[0] = (qint32(in.rawU[0]) - in.offsetU) * fU;
    out.I[0] = (qint32(in.rawI[0]) - in.offsetI) * fI;
    out.T[0] = 0;
    out.Steps[0] = 0;
    double uPrev = out.U[0], iPrev = out.I[0];
    for (qint32 k = 1; k < in.length; ++k) {
        const double u = (qint32(in.rawU[k]) - in.offsetU) * fU;
        const double i = (qint32(in.rawI[k]) - in.offsetI) * fI;
        out.U[k] = u;
        out.I[k] = i;
        out.T[k] = k * dt;
        const double du = u - uPrev;
        const double di = i - iPrev;
        out.Steps[k] = std::sqrt(du * du + di * di);
        uPrev = u;
        iPrev = i;
    }
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The value below which the share q of the samples lie (q = 0.99: p99; 1: the maximum).
inline double Quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    const size_t k = std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5));
    return v[k];
}

// One run of fn, in nanoseconds.
template <typename Fn> double OnceNs(Fn fn)
{
    using Clock = std::chrono::steady_clock;
    const auto a = Clock::now();
    fn();
    const auto b = Clock::now();
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count());
}

// Median of `reps` runs of fn, in nanoseconds.
template <typename Fn> double MedianNs(int reps, Fn fn)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> t;
    t.reserve(size_t(reps));
    for (int r = 0; r < reps; ++r) {
        const auto a = Clock::now();
        fn();
        const auto b = Clock::now();
        t.push_back(double(std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count()));
    }
    return Median(std::move(t));
}

// /proc/loadavg as it reads, for the figure's heading.
inline QByteArray LoadAverageText()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    return load.open(QIODevice::ReadOnly) ? load.readLine().trimmed() : QByteArray("?");
}

} // namespace benchscope
