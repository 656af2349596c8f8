// Processing time of one record (conversion, steps, extremes, maximum point) next to a floor
// measured in the same run: the plain conversion of the same raw arrays to voltage, current,
// time and step length, without extremes or maximum point.
//
//   bench_scope_processing [repetitions]
#include "conversionfloor.h"
#include "scope/recordprocessing.h"

#include <QCoreApplication>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace scope;

namespace
{

// A mains half-wave on a 12-bit scope with noise, as the simulator and the unit produce it.
void makeRecord(int n, std::vector<quint16> &rawU, std::vector<quint16> &rawI)
{
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 2.0);
    rawU.resize(size_t(n));
    rawI.resize(size_t(n));
    for (int k = 0; k < n; ++k) {
        const double ph = M_PI * k / n;
        const double u = 1500 * std::sin(ph);
        const double i = 300 * std::cos(ph) + 1200 * std::pow(std::max(0.0, std::sin(ph)), 30);
        rawU[size_t(k)] = quint16(std::clamp(2048 + u + noise(rng), 0.0, 4095.0));
        rawI[size_t(k)] = quint16(std::clamp(2048 + i + noise(rng), 0.0, 4095.0));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int reps = argc > 1 ? std::max(11, atoi(argv[1])) : 2001;

    const QByteArray loadAverage = benchscope::LoadAverageText();
    std::printf("record processing, median of %d runs per figure (ns per record); load average "
                "%s\n",
                reps, loadAverage.constData());
    std::printf("%8s %-14s %12s %12s %8s\n", "samples", "MAxMethode", "processing", "floor",
                "ratio");
    for (int n : {3438, 50000}) {
        std::vector<quint16> rawU, rawI;
        makeRecord(n, rawU, rawI);
        const size_t len = size_t(n);
        std::vector<double> U(len), I(len), T(len), Steps(len + 1);
        RecordInput in;
        in.rawU = rawU.data();
        in.rawI = rawI.data();
        in.length = n;
        in.offsetU = 2048;
        in.offsetI = 2048;
        in.fU = ScaleFactor(2, 16.0 / 4096, 1.0);
        in.fI = ScaleFactor(100, 16.0 / 4096, 1.0);
        in.sampleFrequency = 312500.0;
        const RecordArrays out{U.data(), I.data(), T.data(), Steps.data()};

        for (int method : {int(Automatisch), int(Geometrisch), int(Spannung), int(Strom)}) {
            in.maxMethode = method;
            volatile qint32 sink = 0;
            // Interleaved, so both see the same machine state.
            double proc = 0, floor = 0;
            for (int round = 0; round < 3; ++round) {
                floor += benchscope::MedianNs(reps, [&] {
                    benchscope::ConversionFloor(in, out);
                    sink = qint32(U[size_t(n) / 2]);
                });
                proc += benchscope::MedianNs(reps, [&] { sink = ConvertRecord(in, out).MaxIndex; });
            }
            (void)sink;
            static const char *const names[] = {"0 automatisch", "1 geometrisch", "2 Spannung",
                                                "3 Strom"};
            std::printf("%8d %-14s %12.0f %12.0f %8.2f\n", n, names[method], proc / 3, floor / 3,
                        proc / floor);
        }
    }
    return 0;
}
