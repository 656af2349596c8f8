// Plot step time per record on a 1280 x 800 chart, for a short and a full-length DC record,
// with and without intensity shading, next to the floor measured in the same run: one
// QPainter::drawPolyline of the same points into an image of the same size.
// The records are the station-like ones of stationchart.h.
#include "chart/arraycurve.h"
#include "chart/curvechart.h"
#include "chart/fasttrace.h"
#include "core/curvewindow.h"
#include "core/hooks.h"
#include "core/publication.h"
#include "core/samples.h"
#include "core/screenreduction.h"
#include "core/sharedstate.h"
#include "runtime/environment.h"
#include "settings/programsettings.h"
#include "stationchart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

using benchchart::ChartSize;

// The calling thread's CPU time in ms: on a machine shared with builds, wall time measures the
// other processes as much as the plot step; the thread's own time does not.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Counts the chart's paints and the pixels they were asked to repaint.
class PaintWatch : public QObject
{
public:
    qint64 paints = 0, pixels = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            ++paints;
            for (const QRect &r : static_cast<QPaintEvent *>(e)->region())
                pixels += qint64(r.width()) * r.height();
        }
        return false;
    }
};
PaintWatch *watch = nullptr;

// One plot step of a published sample set: the step alone, and the step with the widget's
// own paint (composing the layer buffers), in CPU ms of the UI thread. The paint is the one
// the event loop delivers for what the step asked to repaint.
void cpuTimedPlotStep(chart::CurveChart &chart, std::vector<double> &step,
                      std::vector<double> &withPaint)
{
    const qint64 paints = watch->paints;
    const double t0 = cpuMs();
    chart.PlotStep();
    step.push_back(cpuMs() - t0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    withPaint.push_back(cpuMs() - t0);
    if (watch->paints == paints) {
        std::fprintf(stderr, "the plot step's paint was not delivered\n");
        std::exit(1);
    }
}

struct Stats {
    double median = 0, mean = 0, p99 = 0, max = 0;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    Stats s;
    s.median = v[v.size() / 2];
    s.p99 = v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
    s.max = v.back();
    for (double x : v)
        s.mean += x;
    s.mean /= double(v.size());
    return s;
}

struct StepResult {
    Stats step, withPaint;
    double repainted = 0; // share of the chart's pixels the paints were asked to repaint
    int drawn = 0, runs = 0;
    qint64 picturePixels = 0;
    bool reduced = false;
    double reducerMs = 0; // the reducer thread's CPU per record (reductions and picture)
};

// With a reducer each published record is first reduced on its thread, as in the program,
// and plotted once it is (its time is not the UI thread's); without, every point is drawn.
StepResult plotRun(chart::CurveChart &chart, int reps, core::ScreenReducer *reducer)
{
    StepResult res;
    std::vector<double> step, paint;
    const qint64 pixelsBefore = watch->pixels, paintsBefore = watch->paints;
    const double reducerBefore = reducer ? reducer->cpuMs() : 0;
    for (int r = 0; r < reps; ++r) {
        const int slot = core::nextSampleSlot();
        const quint64 before = reducer ? reducer->reducedCount() : 0;
        // The curve as it stands (none but in the last run).
        core::publishSampleSet(slot, core::CurveLastIndex.load(), core::CurveLastIndex.load());
        while (reducer && reducer->reducedCount() == before)
            std::this_thread::yield();
        cpuTimedPlotStep(chart, step, paint);
        res.reduced = chart.XY()->lastDrawReduced();
    }
    if (reducer) res.reducerMs = (reducer->cpuMs() - reducerBefore) / reps;
    res.repainted = double(watch->pixels - pixelsBefore) /
                    double(std::max<qint64>(1, watch->paints - paintsBefore)) /
                    double(chart.width() * chart.height());
    res.step = stats(step);
    res.withPaint = stats(paint);
    res.drawn = chart.XY()->lastDrawnPoints();
    res.runs = chart.XY()->lastRunCount();
    res.picturePixels = chart.XY()->lastPicturePixels();
    return res;
}

// The reduction alone, in ms per record, for the chart's mapping.
Stats reductionMs(const chart::CurveChart &chart, const core::TSample &s, int reps, int &kept)
{
    std::vector<qint32> out(size_t(core::MaxRecordLength));
    const core::ColumnMapping m = chart.XY()->keyMapping();
    std::vector<double> t;
    for (int r = 0; r < reps; ++r) {
        const double t0 = cpuMs();
        kept = core::ReduceToColumns(s.U.data(), s.I.data(), s.RecordLength, m, out.data());
        t.push_back(cpuMs() - t0);
    }
    return stats(t);
}

// What the widget's paint costs without a new record, and a full replot (axes, grid, labels).
void paintParts(chart::CurveChart &chart, int reps)
{
    std::vector<double> paint, full, layer;
    for (int r = 0; r < reps; ++r) {
        double t0 = cpuMs();
        chart.replot();
        chart.repaint(); // composes the frame again after the full replot
        full.push_back(cpuMs() - t0);
        t0 = cpuMs();
        chart.repaint();
        paint.push_back(cpuMs() - t0);
    }
    const Stats p = stats(paint), f = stats(full);
    std::printf("  widget paint alone %.3f, full replot with its paint %.3f (median CPU ms)\n",
                p.median, f.median);
}

std::string fmt(const Stats &s)
{
    return QString::asprintf("%.3f/%.3f/%.3f", s.median, s.p99, s.max).toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchchart::SetUpStation();

    chart::CurveChart chart;
    PaintWatch paintWatch;
    watch = &paintWatch;
    chart.installEventFilter(&paintWatch);
    benchchart::SetUpChart(chart);

    std::printf("Plot step per record, chart %dx%d, %s platform; CPU time of the UI thread in ms\n"
                "as median/p99/max (the floor: wall time).\n"
                "all = every point drawn; reduced = each record reduced and its picture drawn on\n"
                "the reducer's thread first; reduce = the column reduction's own time (not the UI\n"
                "thread's)\n",
                ChartSize.width(), ChartSize.height(), qPrintable(QGuiApplication::platformName()));
    std::printf("%6s %4s %-20s %-20s %-20s %6s %-20s %-20s %6s %-20s\n", "points", "shad",
                "floor polyline", "all: step", "all: step+paint", "drawn", "reduced: step",
                "reduced: step+paint", "drawn", "reduce");
    std::mt19937 rng(4711);
    for (int n : {3438, 50000}) {
        for (core::TSample &s : core::buffers().SampleRing)
            benchchart::FillStationRecord(s, n, rng);
        const int reps = n > 10000 ? 200 : 400;
        for (bool shading : {false, true}) {
            chart.setUsefastpen(!shading);
            settings::programSettings().Helligkeitverwenden = shading;
            chart.replot();             // publishes the mapping
            plotRun(chart, 5, nullptr); // warm-up
            const Stats fl =
                stats(benchchart::FloorPolylineMs(chart, core::buffers().SampleRing[0], reps));
            const StepResult all = plotRun(chart, reps, nullptr);
            StepResult red;
            {
                core::ScreenReducer reducer(nullptr);
                plotRun(chart, 5, &reducer);
                red = plotRun(chart, reps, &reducer);
            }
            int kept = 0;
            const Stats rd = reductionMs(chart, core::buffers().SampleRing[0], reps, kept);
            std::printf("%6d %4s %-20s %-20s %-20s %6d %-20s %-20s %6d %-20s%s\n", n,
                        shading ? "on" : "off", fmt(fl).c_str(), fmt(all.step).c_str(),
                        fmt(all.withPaint).c_str(), all.drawn, fmt(red.step).c_str(),
                        fmt(red.withPaint).c_str(), red.drawn, fmt(rd).c_str(),
                        red.reduced ? "" : "  (reduction NOT drawn)");
            std::printf("  reduction keeps %d of %d points; draw calls all %d, reduced %d; the "
                        "reducer's picture: %lld trace pixels; reducer thread %.3f ms CPU per "
                        "record; a paint repaints %.1f %% (all) / %.1f %% (reduced) of the "
                        "chart\n",
                        kept, n, all.runs, red.runs, (long long)red.picturePixels, red.reducerMs,
                        100 * all.repainted, 100 * red.repainted);
            paintParts(chart, 50);
        }
    }
    // A series under way: the 3 438-point records over a characteristic curve that grows to 50
    // points, 200 and 10 000 (as it stands after 200 s at the fastest rate), shading off.
    core::publishSampleSet(core::nextSampleSlot(), -1, core::CurveLastIndex.load()); // no curve
    core::CurveWriter curve;
    std::mt19937 curveRng(815);
    std::uniform_real_distribution<double> jitter(-0.002, 0.002);
    int points = 0;
    for (int upTo : {50, 200, core::MaxCurvePoints}) {
        for (; points < upTo; ++points) {
            const double u = 0.05 + 0.85 * points / core::MaxCurvePoints + jitter(curveRng);
            const core::CurveWriter::Result r =
                curve.append(u, 8.0 * std::pow(std::max(u, 0.0) / 0.9, 8), 0);
            core::publishSampleSet(core::nextSampleSlot(), r.next, r.seen);
        }
        for (core::TSample &s : core::buffers().SampleRing)
            benchchart::FillStationRecord(s, 3438, rng);
        chart.setUsefastpen(true);
        settings::programSettings().Helligkeitverwenden = false;
        chart.replot();
        core::ScreenReducer reducer(nullptr);
        plotRun(chart, 5, &reducer);
        const StepResult red = plotRun(chart, 400, &reducer);
        std::vector<double> whole;
        for (int r = 0; r < 50; ++r) {
            const double t0 = cpuMs();
            chart.repaint();
            whole.push_back(cpuMs() - t0);
        }
        std::printf("  3438 points over a curve of %d points, shading off, reduced: step %s, "
                    "step+paint %s; a paint repaints %.1f %% of the chart; a whole repaint "
                    "alone %s\n",
                    chart.Kennlinie()->count(), fmt(red.step).c_str(), fmt(red.withPaint).c_str(),
                    100 * red.repainted, fmt(stats(whole)).c_str());
    }
    const chart::PlotStatistics ps = chart.takePlotStatistics();
    std::printf("PlotCount %d, PlotTicks mean %.3f ms\n", ps.count,
                ps.count ? double(ps.ticks) / runtime::TicksPerMs / ps.count : 0.0);
    core::releaseHeldSampleSet();
    return 0;
}
