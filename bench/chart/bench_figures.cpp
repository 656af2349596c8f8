// The element figures' cost per new curve point, next to the plot step of the same record:
//  1. the pure arithmetic: one new point into the figure tracker, the limits check and the
//     overall verdict (analysis only);
//  2. what the chart adds per point: ChartFigures::update() with the top panel's read-out and
//     the verdict display following it (the labels' texts set when they change);
//  3. the plot step of a 50 000-point station record on a 1280 x 800 chart, measured on the
//     same records, as the floor the figures are compared with.
// Series of a varistor ramp (10 µA range, 1 kV) to the limit stop, one curve point per record,
// started again after each series, so the one-off scan for the leakage voltage is included.
#include "analysis/elementfigures.h"
#include "analysis/figurecheck.h"
#include "chart/chartfigures.h"
#include "chart/chartreference.h"
#include "chart/curvechart.h"
#include "chart/figurereadout.h"
#include "chart/verdictdisplay.h"
#include "core/publication.h"
#include "core/samples.h"
#include "core/sharedstate.h"
#include "settings/figuresettings.h"
#include "settings/programsettings.h"
#include "stationchart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace
{

constexpr int Points = 50000;
constexpr int SeriesPoints = 80; // 10 V steps to 800 V

// Varistor in the curve's units (kV, µA): 10 µA at 0.8 kV, alpha 12.
double varistorMicroAmps(double kV)
{
    return 10.0 * std::pow(kV / 0.8, 12.0);
}

struct Stats {
    double median = 0, p99 = 0, max = 0;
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
    return s;
}

void print(const char *what, const Stats &s, const char *unit)
{
    std::printf("  %-52s median %9.3f  p99 %9.3f  max %9.3f %s  (n=%zu)\n", what, s.median, s.p99,
                s.max, unit, s.n);
}

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return f.readAll().split(' ').value(0).toDouble();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchchart::SetUpStation();
    core::CurrentRangeNumber.store(10); // "10 µA": the targets are shares of it
    settings::programSettings().Helligkeitverwenden = false;
    // Limits on every figure, so the check looks at all four.
    settings::FigureSettings &fs = settings::figureSettings();
    fs.limits[0] = {700, 900, false};
    fs.limits[1] = {0, 5e-6, false};
    fs.limits[2] = {5, 50, false};
    fs.limits[3] = {1e3, 1e9, false};

    chart::CurveChart chart;
    benchchart::SetUpChart(chart);
    chart::VerdictDisplay verdict;
    chart::FigureReadout readout;
    verdict.follow(chart.reference(), chart.figures());
    readout.follow(chart.figures());
    chart.figures()->applySettings();

    std::mt19937 rng(4711);
    for (core::TSample &s : core::buffers().SampleRing)
        benchchart::FillStationRecord(s, Points, rng);

    std::printf("Element figures per curve point, chart %dx%d, %s platform, load average %.2f\n",
                benchchart::ChartSize.width(), benchchart::ChartSize.height(),
                qPrintable(QGuiApplication::platformName()), loadAverage());

    // 1. Pure arithmetic on the same kind of curve.
    std::vector<double> pure;
    {
        std::vector<double> U(SeriesPoints), I(SeriesPoints);
        for (int k = 0; k < SeriesPoints; ++k) {
            U[size_t(k)] = 0.01 * (k + 1);
            I[size_t(k)] = varistorMicroAmps(U[size_t(k)]);
        }
        analysis::FigureTracker tr;
        tr.setTargets(chart.figures()->targets());
        analysis::FigureLimits limits;
        for (int f = 0; f < analysis::FigureCount; ++f)
            limits[size_t(f)] = {fs.limits[size_t(f)].min, fs.limits[size_t(f)].max, false};
        volatile int sink = 0;
        for (int series = 0; series < 40; ++series) {
            tr.reset();
            for (int n = 1; n <= SeriesPoints; ++n) {
                QElapsedTimer t;
                t.start();
                tr.update(U.data(), I.data(), n, 1000, 1e-6);
                const analysis::CheckResult c =
                    analysis::CheckLimits(tr.figures(), limits, analysis::SeriesEnd::Running);
                const analysis::Verdict v = analysis::OverallVerdict(
                    {false, analysis::Verdict::None}, {c.configured, c.verdict});
                pure.push_back(double(t.nsecsElapsed()) / 1e3);
                sink = sink + int(v);
            }
        }
        std::printf("  after a series: U bei Iref %.1f V, alpha %.2f\n", tr.figures().UBeiIref,
                    tr.figures().Alpha);
    }

    // 2. and 3. Through the chart, one record and one curve point at a time.
    std::vector<double> figures, step, paint;
    core::TMaxwerte &c = core::buffers().Maxwerte;
    for (int series = 0; series < 6; ++series) {
        chart.clearSeries(core::ChartSeries::Kennlinie);
        core::CurveLastIndex.store(-1);
        for (int k = 0; k < SeriesPoints; ++k) {
            const double kV = 0.01 * (k + 1);
            c.CurveU[size_t(k)] = kV;
            c.CurveI[size_t(k)] = varistorMicroAmps(kV);
            core::publishSampleSet(core::nextSampleSlot(), k + 1, core::CurveLastIndex.load());
            QElapsedTimer t;
            t.start();
            chart.figures()->update();
            figures.push_back(double(t.nsecsElapsed()) / 1e3);
            // The plot step finds the figures up to date: it is the record's drawing alone.
            benchchart::TimedPlotStep(chart, step, paint);
        }
    }
    std::printf("  chart after the last series: %s  [%s]  %s\n",
                qPrintable(analysis::VerdictText(chart.figures()->overall())),
                qPrintable(readout.figuresLine()), qPrintable(readout.reasonLine()));

    std::printf("Per new curve point:\n");
    print("figures + limits + overall verdict (analysis)", stats(pure), "us");
    print("ChartFigures::update + read-out + verdict display", stats(figures), "us");
    const Stats st = stats(step);
    std::vector<double> stepUs(step.size());
    std::transform(step.begin(), step.end(), stepUs.begin(), [](double ms) { return ms * 1e3; });
    print("floor: plot step of the same record (50 000 points)", stats(stepUs), "us");
    std::printf("  figures' share of the plot step (medians): %.2f %%\n",
                stats(figures).median / (st.median * 1e3) * 100);
    return 0;
}
