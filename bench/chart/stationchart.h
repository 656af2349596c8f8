#pragma once
// What the chart benchmarks share: station-like records and the floor they are measured
// against.
//
// The records are the chart tests' station records (tests/support/support_stationrecord.h):
// a 50 Hz half-wave of voltage on a 1 kV range, a varistor-like current on a 10 µA range with
// a capacitive part that opens the loop, 12-bit quantisation and a little noise.
#include "chart/curvechart.h"
#include "core/hooks.h"
#include "core/samples.h"
#include "core/sharedstate.h"
#include "support_stationrecord.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace benchchart
{

inline constexpr QSize ChartSize(1280, 800);

// The shared state as the station has it for these records: buffers, units of a 1 kV and a
// 10 µA range, limits inside them; the traffic log goes nowhere.
inline void SetUpStation()
{
    core::hooks::logTraffic().set([](const QString &) {});
    core::buffers().allocate();
    core::CurrentUnit.set(QStringLiteral("µA"));
    core::VoltageUnit.set(QStringLiteral("kV"));
    core::CurrentLimitValue.store(8.0);
    core::VoltageLimitValue.store(0.8);
}

// The chart at its benchmark size with the records' axes, shown and drawn once.
inline void SetUpChart(chart::CurveChart &chart)
{
    chart.resize(ChartSize);
    chart.setCurrentAxis(-0.2, 10.2, 1, QStringLiteral("µA"));
    chart.setVoltageAxis(-0.02, 1.02, 0.1, QStringLiteral("kV"));
    chart.ApplyChartSettings();
    chart.show();
    chart.replot();
    QCoreApplication::processEvents();
}

// One plot step of a published sample set, in ms: the step alone, and the step with the
// widget's own paint (composing the layer buffers).
inline void TimedPlotStep(chart::CurveChart &chart, std::vector<double> &step,
                          std::vector<double> &withPaint)
{
    QElapsedTimer timer;
    timer.start();
    chart.PlotStep();
    step.push_back(double(timer.nsecsElapsed()) / 1e6);
    chart.repaint();
    withPaint.push_back(double(timer.nsecsElapsed()) / 1e6);
}

inline void FillStationRecord(core::TSample &s, int n, std::mt19937 &rng)
{
    stationrecord::Fill(s, n, stationrecord::Kind::Noisy, 1.5, rng);
}

// The floor, in ms per run: the record's points mapped to the chart's pixels once, then one
// QPainter::drawPolyline of them into an image of the chart's size.
inline std::vector<double> FloorPolylineMs(const chart::CurveChart &chart, const core::TSample &s,
                                           int reps)
{
    const int n = s.RecordLength;
    std::vector<QPointF> pts(size_t(std::max(n, 0)));
    for (int k = 0; k < n; ++k)
        pts[size_t(k)] = QPointF(chart.xAxis->coordToPixel(s.U[size_t(k)]),
                                 chart.yAxis->coordToPixel(s.I[size_t(k)]));
    QImage img(ChartSize, QImage::Format_ARGB32_Premultiplied);
    QPen pen(QColor(0, 128, 128), 0);
    pen.setCosmetic(true);
    std::vector<double> t;
    t.reserve(size_t(reps));
    for (int r = 0; r < reps; ++r) {
        img.fill(Qt::transparent);
        QElapsedTimer timer;
        timer.start();
        QPainter p(&img);
        p.setPen(pen);
        p.drawPolyline(pts.data(), n);
        p.end();
        t.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return t;
}

} // namespace benchchart
