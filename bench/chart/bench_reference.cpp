// The reference curve's costs, next to floors measured in the same run:
//  1. the plot step on a 1280 x 800 chart at 50 000 points without and with a reference of
//     10 000 points (tolerance band and line), while the live curve grows by one point per
//     record, so the verdict follows as it does during a series;
//  2. drawing the reference itself (only when the chart is repainted as a whole: a new
//     reference, a range change, zoom) next to one drawPolyline of 50 000 points;
//  3. deviation and verdict of a 10 000-point curve against a 10 000-point reference, next to
//     10 000 plain std::log calls (the one per-point operation it cannot avoid).
// The records are the station-like half-waves of stationchart.h.
#include "analysis/referencecompare.h"
#include "chart/chartreference.h"
#include "chart/curvechart.h"
#include "core/hooks.h"
#include "core/publication.h"
#include "core/samples.h"
#include "core/sharedstate.h"
#include "runtime/environment.h"
#include "settings/programsettings.h"
#include "stationchart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace
{

using benchchart::ChartSize;
constexpr int Points = 50000;
constexpr int RefPoints = 10000;

// Varistor-like: 0.1 µA .. 10 µA over 0.55 .. 0.8 kV (volts and amperes), k-th of n.
double refCurrent(int k, int n)
{
    return 1e-7 * std::pow(10.0, 2.0 * k / (n - 1));
}
double refVoltage(double amperes)
{
    return 800.0 * std::pow(amperes / 1e-5, 1.0 / 12.0);
}

struct Stats {
    double median = 0, p99 = 0, max = 0, mean = 0;
    size_t n = 0;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    Stats s;
    s.n = v.size();
    s.median = v[v.size() / 2];
    s.p99 = v[std::min(v.size() - 1, size_t(std::ceil(0.99 * double(v.size()))) - 1)];
    s.max = v.back();
    for (double x : v)
        s.mean += x;
    s.mean /= double(v.size());
    return s;
}

void print(const char *what, const Stats &s, const char *unit)
{
    std::printf("  %-44s median %8.3f  p99 %8.3f  max %8.3f  mean %8.3f %s  (n=%zu)\n", what,
                s.median, s.p99, s.max, s.mean, unit, s.n);
}

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return f.readAll().split(' ').value(0).toDouble();
}

// One record per step; the live curve grows by one point per record (values in kV, µA).
void plotRun(chart::CurveChart &chart, int reps, int &curveLast, std::vector<double> &step,
             std::vector<double> &paint)
{
    core::TMaxwerte &c = core::buffers().Maxwerte;
    for (int r = 0; r < reps; ++r) {
        const int k = curveLast;
        // Climbs through the reference's span within the run's ~600 records.
        const double amps = refCurrent((k * 16) % RefPoints, RefPoints);
        c.CurveI[size_t(k)] = amps * 1e6;
        c.CurveU[size_t(k)] = refVoltage(amps) * 1.03 / 1000;
        curveLast = std::min(curveLast + 1, core::MaxCurvePoints - 1);
        core::publishSampleSet(core::nextSampleSlot(), curveLast, core::CurveLastIndex.load());
        benchchart::TimedPlotStep(chart, step, paint);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchchart::SetUpStation();
    settings::programSettings().Helligkeitverwenden = false;

    // The reference as the storage writes it: a curve file in volts and amperes.
    QTemporaryDir dir;
    const QString crv = dir.filePath(QStringLiteral("referenz.crv"));
    {
        QFile f(crv);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        QByteArray text = "HEADER \r\n\r\nTOPIC  Referenz\r\nREMARK \r\nDATE   12.12.2026\r\n"
                          "TEMP   \r\nDEVICE VRT 900\r\nXVAL   V\r\nYVAL   A\r\nCOUNT  " +
                          QByteArray::number(RefPoints) + "\r\n\r\nBEGIN\r\n\r\n";
        for (int k = 0; k < RefPoints; ++k) {
            const double i = refCurrent(k, RefPoints);
            text += QByteArray::number(refVoltage(i), 'E', 6) + '\t' +
                    QByteArray::number(i, 'E', 6) + "\r\n";
        }
        f.write(text + "\r\nEND\r\n");
    }

    chart::CurveChart chart;
    benchchart::SetUpChart(chart);

    std::mt19937 rng(4711);
    for (core::TSample &s : core::buffers().SampleRing)
        benchchart::FillStationRecord(s, Points, rng);

    std::printf("Reference curve costs, chart %dx%d, %s platform, load average %.2f at start\n",
                ChartSize.width(), ChartSize.height(), qPrintable(QGuiApplication::platformName()),
                loadAverage());

    // 1. Plot step without and with the reference, in alternating blocks so that a change in
    //    the machine's load hits both alike.
    const int blocks = 6, perBlock = 50;
    std::vector<double> offStep, onStep, offPaint, onPaint, warm;
    int curveLast = 0;
    for (bool with : {false, true}) { // warm-up
        if (with && !chart.reference()->load(crv)) return 2;
        plotRun(chart, 10, curveLast, warm, warm);
    }
    for (int b = 0; b < blocks; ++b) {
        for (bool with : {false, true}) {
            if (with)
                chart.reference()->load(crv);
            else
                chart.reference()->clear();
            chart.replot();
            plotRun(chart, perBlock, curveLast, with ? onStep : offStep, with ? onPaint : offPaint);
        }
    }
    const Stats fl = stats(benchchart::FloorPolylineMs(chart, core::buffers().SampleRing[0], 200));
    const Stats s0 = stats(offStep), s1 = stats(onStep);
    const Stats p0 = stats(offPaint), p1 = stats(onPaint);
    std::printf("1. Plot step, %d points per record, reference %d points, curve growing:\n", Points,
                RefPoints);
    print("floor: one drawPolyline of the record", fl, "ms");
    print("plot step without reference", s0, "ms");
    print("plot step with reference", s1, "ms");
    print("step + widget paint without reference", p0, "ms");
    print("step + widget paint with reference", p1, "ms");
    std::printf("  extra with reference (medians): plot step %+.1f %%, step + paint %+.1f %%\n",
                (s1.median / s0.median - 1) * 100, (p1.median / p0.median - 1) * 100);
    std::printf("  verdict after the run: %s, %d points compared\n",
                qPrintable(analysis::VerdictText(chart.reference()->verdict())),
                chart.reference()->figures().compared);

    // 2. Drawing the reference on its own layer (a whole-chart repaint draws it once).
    {
        std::vector<double> t;
        for (int r = 0; r < 200; ++r) {
            QElapsedTimer timer;
            timer.start();
            chart.reference()->layer()->replot();
            t.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::printf("2. Drawing the reference (band + line, %d points) into its layer:\n",
                    RefPoints);
        print("floor: one drawPolyline of 50 000 points", fl, "ms");
        print("reference layer repaint", stats(t), "ms");
    }

    // 3. Deviation and verdict, 10 000 curve points against 10 000 reference points.
    {
        std::vector<double> rU(RefPoints), rI(RefPoints), cU(10000), cI(10000);
        std::mt19937 shuffle(7);
        for (int k = 0; k < RefPoints; ++k) {
            rI[size_t(k)] = refCurrent(k, RefPoints);
            rU[size_t(k)] = refVoltage(rI[size_t(k)]);
        }
        std::vector<int> order(RefPoints);
        for (int k = 0; k < RefPoints; ++k)
            order[size_t(k)] = k;
        std::shuffle(order.begin(), order.end(), shuffle); // a stored curve is not sorted
        std::vector<double> sU(RefPoints), sI(RefPoints);
        for (int k = 0; k < RefPoints; ++k) {
            sU[size_t(k)] = rU[size_t(order[size_t(k)])];
            sI[size_t(k)] = rI[size_t(order[size_t(k)])];
        }
        std::uniform_real_distribution<double> pos(0.0, 1.0);
        for (int k = 0; k < 10000; ++k) {
            const double i = 1e-7 * std::pow(10.0, 2.0 * pos(shuffle));
            cI[size_t(k)] = i * 1e6;                     // µA
            cU[size_t(k)] = refVoltage(i) * 1.04 / 1000; // kV
        }
        std::vector<double> prep, cmp, inc, floor;
        volatile double sink = 0;
        analysis::ReferenceCurve ref;
        for (int r = 0; r < 200; ++r) {
            QElapsedTimer t;
            t.start();
            ref = analysis::ReferenceCurve(sU.data(), sI.data(), RefPoints);
            prep.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            const analysis::DeviationFigures f =
                analysis::CompareWithReference(ref, cU.data(), cI.data(), 10000, 1000, 1e-6);
            const analysis::Verdict v = analysis::VerdictFor(f, 10);
            cmp.push_back(t.nsecsElapsed() / 1e6);
            sink = sink + f.maxPercent + int(v);
            t.restart();
            double s = 0;
            for (int k = 0; k < 10000; ++k)
                s += std::log(cI[size_t(k)] * 1e-6 + double(r) * 1e-30);
            floor.push_back(t.nsecsElapsed() / 1e6);
            sink = sink + s;
        }
        // One new point as the display adds it during a series.
        analysis::DeviationTracker tracker;
        for (int k = 0; k < 10000; ++k) {
            QElapsedTimer t;
            t.start();
            tracker.update(ref, cU.data(), cI.data(), k + 1, 1000, 1e-6);
            inc.push_back(t.nsecsElapsed() / 1e3);
        }
        const analysis::DeviationFigures f =
            analysis::CompareWithReference(ref, cU.data(), cI.data(), 10000, 1000, 1e-6);
        std::printf("3. Deviation and verdict, 10 000 curve points against %d reference "
                    "points (unsorted):\n",
                    RefPoints);
        print("floor: 10 000 std::log calls", stats(floor), "ms");
        print("preparing the reference (sort, merge, log)", stats(prep), "ms");
        print("deviation + verdict of the whole curve", stats(cmp), "ms");
        print("one new point (as during a series)", stats(inc), "us");
        std::printf("  result: %d compared, max %+.3f %%, RMS %.3f %%, verdict %s\n", f.compared,
                    f.maxPercent, f.rmsPercent,
                    qPrintable(analysis::VerdictText(analysis::VerdictFor(f, 10))));
    }
    // "--picture FILE": the chart with the reference as a picture shows it, for a look by eye.
    const QStringList args = QCoreApplication::arguments();
    const qsizetype pic = args.indexOf(QStringLiteral("--picture"));
    if (pic > 0 && pic + 1 < args.size()) {
        chart.usePictureColours();
        chart.renderImage(QSize(1024, 768)).save(args[pic + 1]);
        chart.ApplyChartSettings();
    }
    std::printf("load average %.2f at end\n", loadAverage());
    core::releaseHeldSampleSet();
    return 0;
}
