// Record generation throughput: records of 50 000 samples per second, in process and end to end
// through libtiepie.so, against the 100 per second the program needs.
#include "simharness.h"
#include "waveform.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

// Samples per channel in every record, both in process and end to end.
constexpr uint64_t kSamples = 50000;

// Calls fn with a running count until the time is up, then divides by the time actually elapsed,
// which ends a little after `seconds`; for example, 150 calls over 1.5 s give 100 per second.
template <typename F> double perSecond(F &&fn, double seconds)
{
    const int64_t t0 = simbench::nowNs();
    int64_t n = 0;
    while (simbench::nowNs() - t0 < int64_t(seconds * 1e9)) {
        fn(n);
        ++n;
    }
    return double(n) / (double(simbench::nowNs() - t0) * 1e-9);
}

// Only the generator is timed, with no library or simulator process, and the buffers are reused
// between records.
double inProcess(bool ac, sim::ElementModel element)
{
    std::vector<uint16_t> u(kSamples), i(kSamples);
    sim::RecordRequest req;
    // 50 000 samples at 5 MHz make 10 ms.
    req.sampleFrequency = 5e6; // 10 ms of 50 000 samples
    req.length = kSamples;
    req.ac = ac;
    req.peakAtTrigger = req.targetPeak = 1480;
    req.voltageFullScale = 2000;
    req.currentFullScale = 1e-3;
    req.element = element;
    return perSecond(
        [&](int64_t n) {
            // A new seed per record, so each record gets different noise.
            req.noiseSeed = uint64_t(n);
            sim::generateRecord(req, u.data(), i.data());
        },
        1.5);
}

} // namespace

int main()
{
    std::printf("Record generation, %llu samples per channel and record (needed: 100 records/s)\n",
                static_cast<unsigned long long>(kSamples));
    // The floor copies both channels' codes, 2 · kSamples values, per call. One element is written
    // before each copy, so the source changes between calls.
    std::vector<uint16_t> a(2 * kSamples, 1), b(2 * kSamples);
    const double floor = perSecond(
        [&](int64_t n) {
            a[size_t(n) % a.size()] = uint16_t(n);
            std::memcpy(b.data(), a.data(), a.size() * sizeof(uint16_t));
        },
        0.5);
    std::printf("  floor (copying one record's codes):  %10.0f records/s\n", floor);
    std::printf("  DC, varistor at its knee:           %10.0f records/s\n",
                inProcess(false, sim::defaultVaristor()));
    std::printf("  AC, varistor at its knee:           %10.0f records/s\n",
                inProcess(true, sim::defaultVaristor()));
    std::printf("  DC, avalanche element:              %10.0f records/s\n",
                inProcess(false, sim::defaultAvalanche()));

    // End to end: a pulse every mains half-wave, 8 ms records of 50 000 samples at 6.25 MHz
    // (a record must end before the next half-wave so the caller can re-arm in time).
    simbench::Sim s;
    simbench::Lib lib;
    if (!s.start(VRT_BIN_DIR) || !lib.load(VRT_BIN_DIR)) {
        std::printf("  end to end: simulator or library not available\n");
        return 0;
    }
    s.control("slew 0");
    for (const char *c : {"VR3", "IR6", "RR0", "BR1", "S740", "O"})
        s.ask(c);
    // 50 000 samples at 6.25 MHz are 8 ms, shorter than a 10 ms half-wave.
    const uint32_t h = lib.open(s.dir(), 6.25e6, kSamples);
    std::vector<uint16_t> u(kSamples), i(kSamples);
    int64_t misses = 0;
    const double rate = perSecond(
        [&](int64_t) {
            lib.ScpStart(h);
            // After a 1 s deadline the wait gives up, so a missing data-ready costs one second and
            // not the run; the read is attempted anyway.
            const int64_t deadline = simbench::nowNs() + 1'000'000'000;
            while (!lib.ScpIsDataReady(h) && simbench::nowNs() < deadline) {
                timespec pause{0, 50'000};
                nanosleep(&pause, nullptr);
            }
            // A read that returns fewer than kSamples, including one after a timeout, counts as a
            // failure.
            if (lib.ScpGetDataRaw2Ch(h, u.data(), i.data(), 0, kSamples) != kSamples) ++misses;
        },
        3.0);
    lib.ScpStop(h);
    // A rate near 100 per second means a record was taken on every half-wave.
    std::printf("  end to end through libtiepie.so:    %10.1f records/s "
                "(one per mains half-wave is 100/s), %lld failed reads\n",
                rate, static_cast<long long>(misses));
    return 0;
}
