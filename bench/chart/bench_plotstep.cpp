// Plot step time per record on a 1280 x 800 chart, for a short and a full-length DC record,
// with and without intensity shading, next to the floor measured in the same run: one
// QPainter::drawPolyline of the same points into an image of the same size.
// The records are the station-like ones of stationchart.h.
#include "chart/curvechart.h"
#include "chart/fasttrace.h"
#include "core/hooks.h"
#include "core/publication.h"
#include "core/samples.h"
#include "core/sharedstate.h"
#include "runtime/environment.h"
#include "settings/programsettings.h"
#include "stationchart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace
{

using benchchart::ChartSize;

struct Stats {
    double median = 0, mean = 0;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    Stats s;
    s.median = v[v.size() / 2];
    for (double x : v)
        s.mean += x;
    s.mean /= double(v.size());
    return s;
}

struct StepResult {
    Stats step, withPaint;
    int drawn = 0, runs = 0;
};

StepResult plotRun(chart::CurveChart &chart, int reps)
{
    StepResult res;
    std::vector<double> step, paint;
    for (int r = 0; r < reps; ++r) {
        const int slot = core::nextSampleSlot();
        core::publishSampleSet(slot, -1, core::CurveLastIndex.load());
        benchchart::TimedPlotStep(chart, step, paint);
    }
    res.step = stats(step);
    res.withPaint = stats(paint);
    res.drawn = chart.XY()->lastDrawnPoints();
    res.runs = chart.XY()->lastRunCount();
    return res;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchchart::SetUpStation();

    chart::CurveChart chart;
    benchchart::SetUpChart(chart);

    std::printf("Plot step per record, chart %dx%d, %s platform (times in ms: median / mean)\n",
                ChartSize.width(), ChartSize.height(), qPrintable(QGuiApplication::platformName()));
    std::printf("%7s %8s %16s %16s %7s %18s %7s %6s\n", "points", "shading", "floor polyline",
                "plot step", "ratio", "step + widget paint", "drawn", "calls");
    std::mt19937 rng(4711);
    for (int n : {3438, 50000}) {
        for (core::TSample &s : core::buffers().SampleRing)
            benchchart::FillStationRecord(s, n, rng);
        const int reps = n > 10000 ? 60 : 300;
        for (bool shading : {false, true}) {
            chart.setUsefastpen(!shading);
            settings::programSettings().Helligkeitverwenden = shading;
            plotRun(chart, 5); // warm-up
            const Stats fl =
                stats(benchchart::FloorPolylineMs(chart, core::buffers().SampleRing[0], reps));
            const StepResult st = plotRun(chart, reps);
            std::printf("%7d %8s %7.3f / %6.3f %7.3f / %6.3f %6.2fx %8.3f / %7.3f %7d %6d\n", n,
                        shading ? "on" : "off", fl.median, fl.mean, st.step.median, st.step.mean,
                        st.step.median / fl.median, st.withPaint.median, st.withPaint.mean,
                        st.drawn, st.runs);
        }
    }
    const chart::PlotStatistics ps = chart.takePlotStatistics();
    std::printf("PlotCount %d, PlotTicks mean %.3f ms\n", ps.count,
                ps.count ? double(ps.ticks) / runtime::TicksPerMs / ps.count : 0.0);
    core::releaseHeldSampleSet();
    return 0;
}
