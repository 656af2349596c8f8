// Cost of the looping compensation next to the plain-conversion floor measured in the same run,
// and the error of its capacitance estimate over simulated records.
//
//   bench_scope_compensation [repetitions]
//
// Records: the simulator's varistor (1 mA at 1.5 kV, alpha 30) with 200 pF, a 50 Hz half-wave
// on a 2 kV range, 100 µA range, 0.1 % noise on both outputs, 12-bit codes.
#include "conversionfloor.h"
#include "core/samples.h"
#include "scope/compensatedrecord.h"
#include "scope/compensationstep.h"
#include "scope/compensationunits.h"
#include "synthrecord.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace scope;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int reps = argc > 1 ? std::max(11, atoi(argv[1])) : 2001;
    CompensationScratch scratch;

    const QByteArray loadAverage = benchscope::LoadAverageText();
    // "without" and "with" are the acquisition thread's conversion of a record into its ring
    // slot (ConvertSlot, compensation off and on); "with" includes keeping the measured current's
    // codes in the slot. "estimate" is the part of it that finds C and the voltage's extremes
    // from the codes (block pass, fit, slopes). The four are timed one after the other in every
    // round, so a change of the machine's pace falls on all of them; added/floor is the median
    // of each round's (with - without) / floor.
    std::printf("looping compensation, median of %d rounds (ns per record); load average %s; "
                "block pass %s\n",
                reps, loadAverage.constData(),
                WideBlocksAvailable() ? "256-bit (AVX2)" : "128-bit (SSE2)");
    std::printf("%8s %-12s %10s %10s %10s %12s %10s\n", "samples", "arrays", "floor", "without",
                "with", "added/floor", "estimate");
    core::SharedBuffers buffers;
    buffers.allocate();
    QList<QByteArray> tails; // p99 and maximum, printed after the table
    for (int n : {3438, 50000}) {
        synth::Shot s;
        s.peakVolts = 1300;
        s.length = n;
        s.sampleFrequency = n / 0.011;
        synth::Record rec(s);
        const ClipLimits clip =
            MakeClipLimits(rec.cal, rec.cal, rec.in.offsetU, rec.in.offsetI, rec.in.fU, rec.in.fI);
        // "reused": every run writes the same slot, which stays in the cache; "sample ring":
        // each run writes the next of the ring's slots, as the acquisition thread fills them,
        // so no run finds its arrays in the cache.
        for (const int slotCount : {1, core::SampleRingSize}) {
            int slot = 0;
            auto next = [&]() -> core::TSample & {
                slot = (slot + 1) % slotCount;
                return buffers.SampleRing[size_t(slot)];
            };
            auto arrays = [](core::TSample &t) {
                return RecordArrays{t.U.data(), t.I.data(), t.T.data(), t.Steps.data()};
            };
            volatile double sink = 0;
            std::vector<double> floor, without, with, estimate, added;
            for (int r = 0; r < reps; ++r) {
                core::TSample &a = next();
                floor.push_back(benchscope::OnceNs([&] {
                    benchscope::ConversionFloor(rec.in, arrays(a));
                    sink = a.U[size_t(n) / 2];
                }));
                core::TSample &b = next();
                without.push_back(benchscope::OnceNs([&] {
                    sink = ConvertSlot(false, rec.in, arrays(b), clip, b, scratch).MaxIndex;
                }));
                core::TSample &c = next();
                with.push_back(benchscope::OnceNs([&] {
                    sink = ConvertSlot(true, rec.in, arrays(c), clip, c, scratch).MaxIndex;
                }));
                if (c.Compensation != core::CompensationMark::Applied) {
                    std::printf("no fit at %d samples\n", n);
                    return 1;
                }
                estimate.push_back(benchscope::OnceNs([&] {
                    RecordStats v;
                    sink = EstimateCapacitanceFromCodes(rec.in, clip, scratch, v).C;
                }));
                added.push_back((with.back() - without.back()) / floor.back());
            }
            (void)sink;
            std::printf("%8d %-12s %10.0f %10.0f %10.0f %12.2f %10.0f\n", n,
                        slotCount == 1 ? "reused" : "sample ring", benchscope::Median(floor),
                        benchscope::Median(without), benchscope::Median(with),
                        benchscope::Median(added), benchscope::Median(estimate));
            tails.push_back(
                QString::asprintf("%8d %-12s without p99 %.0f max %.0f, with p99 %.0f max %.0f", n,
                                  slotCount == 1 ? "reused" : "sample ring",
                                  benchscope::Quantile(without, 0.99),
                                  benchscope::Quantile(without, 1),
                                  benchscope::Quantile(with, 0.99), benchscope::Quantile(with, 1))
                    .toUtf8());
        }
    }

    std::printf("tails (ns per record, %d rounds):\n", reps);
    for (const QByteArray &t : tails)
        std::printf("%s\n", t.constData());

    // The pass over the codes alone, both widths, at the long record: what a processor without
    // AVX2 spends there.
    {
        synth::Shot s;
        s.peakVolts = 1300;
        s.length = 50000;
        s.sampleFrequency = s.length / 0.011;
        synth::Record rec(s);
        const qint32 B = qint32(std::lround(DerivativeBlockMs * s.sampleFrequency / 1000.0));
        const qint32 count = s.length / B;
        std::vector<BlockCodes> blocks(static_cast<size_t>(count));
        volatile qint32 sink = 0;
        const double narrow = benchscope::MedianNs(reps, [&] {
            SumBlocksBaseline(rec.rawU.data(), rec.rawI.data(), B, count, blocks.data());
            sink = blocks[0].sumU;
        });
        const double wide =
            WideBlocksAvailable()
                ? benchscope::MedianNs(reps,
                                       [&] {
                                           SumBlocksWide(rec.rawU.data(), rec.rawI.data(), B, count,
                                                         blocks.data());
                                           sink = blocks[0].sumU;
                                       })
                : 0.0;
        (void)sink;
        std::printf("pass over the codes at 50000 samples (%d blocks of %d): 128-bit %.0f ns, "
                    "256-bit %s ns\n",
                    count, B, narrow,
                    WideBlocksAvailable() ? QByteArray::number(wide, 'f', 0).constData() : "-");
    }

    // Estimate against the element's 200 pF over 100 records: peaks from 100 V to 1450 V,
    // a fresh noise seed each.
    std::vector<double> errors;
    int fitted = 0;
    double worstPeak = 0;
    for (int r = 0; r < 100; ++r) {
        synth::Shot s;
        s.peakVolts = 100 + 1350.0 * r / 99;
        s.seed = 1000 + quint64(r);
        synth::Record rec(s);
        RecordStats st;
        const CompensationResult res = ConvertCompensated(
            rec.in, rec.arrays(),
            MakeClipLimits(rec.cal, rec.cal, rec.in.offsetU, rec.in.offsetI, rec.in.fU, rec.in.fI),
            st, scratch);
        if (res.mark != core::CompensationMark::Applied) continue;
        ++fitted;
        const double e =
            std::fabs(CapacitancePf(res.C, QStringLiteral("µA"), QStringLiteral("V")) - 200.0) /
            200.0 * 100;
        if (errors.empty() || e > *std::max_element(errors.begin(), errors.end()))
            worstPeak = s.peakVolts;
        errors.push_back(e);
    }
    if (errors.empty()) {
        std::printf("C estimate: no record fitted\n");
        return 1;
    }
    std::printf("C estimate over 100 records (3438 samples, 100..1450 V peak on 2 kV, 200 pF): "
                "%d fitted, |error| median %.3f %%, max %.3f %% (at %.0f V)\n",
                fitted, benchscope::Median(errors), *std::max_element(errors.begin(), errors.end()),
                worstPeak);
    return 0;
}
