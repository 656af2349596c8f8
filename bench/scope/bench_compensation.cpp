// Cost of the looping compensation next to the plain-conversion floor measured in the same run,
// and the error of its capacitance estimate over simulated records.
//
//   bench_scope_compensation [repetitions]
//
// Records: the simulator's varistor (1 mA at 1.5 kV, alpha 30) with 200 pF, a 50 Hz half-wave
// on a 2 kV range, 100 µA range, 0.1 % noise on both outputs, 12-bit codes.
#include "conversionfloor.h"
#include "scope/compensatedrecord.h"
#include "synthrecord.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace scope;

namespace
{

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int reps = argc > 1 ? std::max(11, atoi(argv[1])) : 1001;
    CompensationScratch scratch;

    const QByteArray loadAverage = benchscope::LoadAverageText();
    // "with" is the whole compensated conversion (ConvertCompensated); "estimate" the part of it
    // that finds C from the codes (voltage extremes, block sums, fit, slopes).
    std::printf("looping compensation, median of %d runs per figure (ns per record); load average "
                "%s\n",
                reps, loadAverage.constData());
    std::printf("%8s %12s %12s %12s %10s %12s\n", "samples", "floor", "without", "with",
                "added/floor", "estimate");
    for (int n : {3438, 50000}) {
        synth::Shot s;
        s.peakVolts = 1300;
        s.length = n;
        s.sampleFrequency = n / 0.011;
        synth::Record rec(s);
        const RecordArrays out = rec.arrays();
        const ClipLimits clip =
            MakeClipLimits(rec.cal, rec.cal, rec.in.offsetU, rec.in.offsetI, rec.in.fU, rec.in.fI);
        volatile double sink = 0;
        double floor = 0, without = 0, with = 0, estimate = 0;
        // Interleaved, so all three see the same machine state.
        for (int round = 0; round < 3; ++round) {
            floor += benchscope::MedianNs(reps, [&] {
                benchscope::ConversionFloor(rec.in, out);
                sink = rec.U[size_t(n) / 2];
            });
            without +=
                benchscope::MedianNs(reps, [&] { sink = ConvertRecord(rec.in, out).MaxIndex; });
            with += benchscope::MedianNs(reps, [&] {
                RecordStats st;
                const CompensationResult r =
                    ConvertCompensated(rec.in, out, clip, rec.IRaw.data(), st, scratch);
                sink = r.C + st.MaxIndex;
            });
            estimate += benchscope::MedianNs(reps, [&] {
                RecordStats v;
                VoltageExtremes(rec.in, v);
                sink = EstimateCapacitanceFromCodes(rec.in, clip, v.UMax, v.UMin, scratch).C;
            });
        }
        (void)sink;
        std::printf("%8d %12.0f %12.0f %12.0f %10.2f %12.0f\n", n, floor / 3, without / 3, with / 3,
                    (with - without) / floor, estimate / 3);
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
            rec.IRaw.data(), st, scratch);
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
