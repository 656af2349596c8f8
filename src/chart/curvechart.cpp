#include "chart/curvechart.h"

#include "core/screenreduction.h"

#include "chart/arraycurve.h"
#include "chart/chartcursor.h"
#include "chart/chartfigures.h"
#include "chart/chartreference.h"
#include "chart/fasttrace.h"
#include "chart/inicolor.h"
#include "chart/plotcolours.h"
#include "chart/readoutlabel.h"
#include "chart/shading.h"
#include "chart/stepticker.h"
#include "chart/tfoxyt.h"
#include "core/hooks.h"
#include "core/publication.h"
#include "core/sharedstate.h"
#include "runtime/environment.h"
#include "runtime/strings.h"
#include "settings/programsettings.h"

#include <QLabel>
#include <QRubberBand>
#include <algorithm>

namespace chart
{

namespace
{

constexpr auto acq = std::memory_order_acquire;

} // namespace

CurveChart::CurveChart(QWidget *parent) : QCustomPlot(parent)
{
    setObjectName(QStringLiteral("xyChart"));
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::NoFocus);
    setInteractions({});
    setNoAntialiasingOnDrag(true);
    // paintEvent covers the whole widget: no fill by Qt before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setPlottingHints(QCP::phCacheLabels | QCP::phFastPolylines);

    // The series and the cursor mark each get a buffer of their own: a new record repaints
    // only the series, a mouse move only the mark; axes and grid stay as they were drawn.
    // Both lie above all of the chart's own layers, so the frame needs one buffer only.
    // The overlay (QCustomPlot's selection rectangle; zooming here uses a rubber band) needs
    // no buffer of its own: one image less to compose at every paint.
    layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
    addLayer(QStringLiteral("series"), layer(QStringLiteral("overlay")), limAbove);
    seriesLayer_ = layer(QStringLiteral("series"));
    seriesLayer_->setMode(QCPLayer::lmBuffered);
    addLayer(QStringLiteral("cursor"), seriesLayer_, limAbove);
    cursorLayer_ = layer(QStringLiteral("cursor"));
    cursorLayer_->setMode(QCPLayer::lmBuffered);

    // Series 0, 1 and 2, drawn in that order.
    xy_ = new FastTrace(xAxis, yAxis);
    grenzen_ = new ArrayCurve(xAxis, yAxis);
    kennlinie_ = new ArrayCurve(xAxis, yAxis);
    // A long curve grows by a point per record: kept as a picture, only the new points drawn.
    kennlinie_->setKeepsPicture(true);
    kennU_.assign(2 * size_t(core::MaxCurvePoints), 0.0);
    kennI_.assign(2 * size_t(core::MaxCurvePoints), 0.0);
    for (QCPAbstractPlottable *p :
         {static_cast<QCPAbstractPlottable *>(xy_), static_cast<QCPAbstractPlottable *>(grenzen_),
          static_cast<QCPAbstractPlottable *>(kennlinie_)})
        p->setLayer(seriesLayer_);

    currentTicker_ = QSharedPointer<StepTicker>::create();
    voltageTicker_ = QSharedPointer<StepTicker>::create();
    yAxis->setTicker(currentTicker_);
    xAxis->setTicker(voltageTicker_);
    xAxis2->setVisible(false);
    yAxis2->setVisible(false);
    legend->setVisible(false);

    cursor_ = new ChartCursor(this, xy_, cursorLayer_);
    rubberBand_ = new QRubberBand(QRubberBand::Rectangle, this);
    // Records are reduced to the columns of the voltage axis as the last full replot laid it out.
    connect(this, &QCustomPlot::afterReplot, this, &CurveChart::publishMapping);
    // A full replot draws the frame buffer again (a layer of its own only its own buffer).
    connect(this, &QCustomPlot::beforeReplot, this, [this] { frameDirty_ = true; });
    buildMenu();
    reference_ = new ChartReference(this);
    figures_ = new ChartFigures(reference_, this);

    setDefinition(builtinDefinition());
    setCurrentAxis(-0.02, 1.02, 0.1, QString());
    setVoltageAxis(-0.02, 1.02, 0.1, QString());
}

CurveChart::~CurveChart() = default;

// --- Axes and series -------------------------------------------------------------------------

void CurveChart::setAxis(QCPAxis *axis, StepTicker *ticker, AxisSetting &keep, double min,
                         double max, double increment, const QString &title)
{
    if (!(max > min)) max = min + 1; // an empty range would leave the axis where it was
    // The parameter display sets both axes after every answer of the unit: an axis that stays
    // as it is costs no replot.
    if (!zoomed_ && keep.min == min && keep.max == max && keep.increment == increment &&
        ticker->step() == increment && axis->label() == title && axis->range().lower == min &&
        axis->range().upper == max)
        return;
    keep = AxisSetting{min, max, increment};
    ticker->setStep(increment);
    axis->setLabel(title);
    axis->setRange(min, max);
    zoomed_ = false;
    cursor_->clearMark();
    replot(rpQueuedReplot);
}

void CurveChart::setCurrentAxis(double min, double max, double increment, const QString &title)
{
    setAxis(yAxis, currentTicker_.data(), currentAxis_, min, max, increment, title);
}

void CurveChart::setVoltageAxis(double min, double max, double increment, const QString &title)
{
    setAxis(xAxis, voltageTicker_.data(), voltageAxis_, min, max, increment, title);
}

QCPAbstractPlottable *CurveChart::series(core::ChartSeries s) const
{
    switch (s) {
    case core::ChartSeries::XY:
        return xy_;
    case core::ChartSeries::Grenzen:
        return grenzen_;
    case core::ChartSeries::Kennlinie:
        return kennlinie_;
    }
    return xy_;
}

void CurveChart::clearSeries(core::ChartSeries s)
{
    switch (s) {
    case core::ChartSeries::XY:
        xy_->clearData();
        cursor_->clearMark();
        break;
    case core::ChartSeries::Grenzen:
        grenzen_->clearData();
        break;
    case core::ChartSeries::Kennlinie:
        kennlinie_->clearData();
        kennStart_ = -1;            // the next copy is a whole one
        reference_->resetVerdict(); // no curve, nothing compared
        figures_->reset();
        break;
    }
    redrawSeries();
}

void CurveChart::setSeriesTitle(core::ChartSeries s, const QString &title)
{
    series(s)->setName(title);
}

void CurveChart::setSeriesVisible(core::ChartSeries s, bool visible)
{
    series(s)->setVisible(visible);
    // A curve drawn from its picture counts on screen only where it changed: shown or hidden,
    // all of it is repainted.
    if (auto *c = qobject_cast<ArrayCurve *>(series(s)); c && c->keepsPicture()) {
        c->dropPicture();
        update();
        return;
    }
    redrawSeries();
}

bool CurveChart::seriesVisible(core::ChartSeries s) const
{
    return series(s)->visible();
}

void CurveChart::useReduction(const core::TSample &s)
{
    const core::ColumnMapping m = xy_->keyMapping();
    int count = 0;
    if (const qint32 *index = core::SlotReduction(s, core::Reduction::Curve, m, count))
        xy_->setReduction(index, count, m);
    // The reducer's thread also draws the trace's picture for what it last drew with.
    xy_->setPublishesPicture(true);
    xy_->setPicture(core::SlotPicture(s));
    // Without it the points themselves are drawn, in their colours.
    if (!xy_->hasPicture()) xy_->ensureColours();
}

void CurveChart::publishMapping()
{
    core::PublishCurveMapping(xy_->keyMapping());
}

void CurveChart::redrawSeries()
{
    // The widget's paint draws the series (curvechart_paint.cpp); before the first full paint
    // or after a change of the layers this is a full replot.
    if (!seriesDirect() || hasInvalidatedPaintBuffers()) {
        seriesLayer_->replot();
        return;
    }
    // Only where the series lay and where they will lie; all of it when either is unknown.
    Footprint next;
    next.reset(rect());
    if (onScreenKnown_ && onScreen_.bounds() == rect() && nextSeriesFootprint(next)) {
        next.unite(onScreen_);
        update(next.region());
    } else {
        update();
    }
}

void CurveChart::setMaxLabels(QLabel *stromMax, QLabel *spannungMax)
{
    stromMax_ = stromMax;
    spannungMax_ = spannungMax;
    setMaxLabelColours();
}

// --- Plot step -------------------------------------------------------------------------------

void CurveChart::PlotStep()
{
    if (runtime::ProgramIsEnding()) return;
    figures_->followSeriesState();
    if (!core::NewData.load(acq)) return;
    // A frozen display still judges the series.
    if (!core::LiveDisplay.load(acq)) {
        reference_->updateVerdict();
        figures_->update();
        return;
    }
    const std::int64_t t0 = runtime::Ticks();
    // A trace that is to stay while the next record arrives must not be read from its ring
    // slot once that slot goes back to the writer: keep it before taking the new set.
    const bool xyFollows = core::AcMode.load(acq) || schussbild_;
    if (!xyFollows && xy_->count() > 0) xy_->keepPrivateCopy();
    const std::optional<core::PublishedSet> set = core::takeNewSampleSet();
    if (!set) return;
    core::TSample &s = core::buffers().SampleRing[size_t(set->slot)];
    core::LogTraffic(QStringLiteral(" Plot xy"));
    PlotSampleSet(s);
    // A view that shows the record of a clicked curve point keeps it until it is closed.
    if (xyt_ && xyt_->isVisible() && !xyt_->pinned()) {
        core::LogTraffic(QStringLiteral(" Plot xyt"));
        xyt_->DrawSampleSet(s);
    }
    reference_->updateVerdict();
    figures_->update();
    stats_.ticks += runtime::Ticks() - t0;
    stats_.count += 1;
}

PlotStatistics CurveChart::takePlotStatistics()
{
    const PlotStatistics s = stats_;
    stats_ = PlotStatistics{};
    return s;
}

void CurveChart::PlotSampleSet(core::TSample &s)
{
    if (runtime::ProgramIsEnding()) return;
    const settings::ProgramSettings &ps = settings::programSettings();
    const int n =
        int(std::clamp<qsizetype>(s.RecordLength, 0, qsizetype(std::min(s.U.size(), s.I.size()))));
    const int m = s.MaxIndex;

    if (m >= 0 && m < n) {
        if (stromMax_)
            setReadout(stromMax_,
                       runtime::FloatToStrDec(s.I[size_t(m)], core::CurrentDecimals.load(acq)) +
                           u' ' + core::CurrentUnit.get());
        if (spannungMax_)
            setReadout(spannungMax_,
                       runtime::FloatToStrDec(s.U[size_t(m)], core::VoltageDecimals.load(acq)) +
                           u' ' + core::VoltageUnit.get());
    }
    if (compensation_) {
        const CompensationReadout r =
            compensationTexts_.readoutFor(s.Compensation, s.CapacitancePf);
        setReadout(compensation_, r.text);
        if (compensation_->toolTip() != r.hint) compensation_->setToolTip(r.hint);
    }

    const double ul = core::VoltageLimitValue.load(acq);
    const double il = core::CurrentLimitValue.load(acq);
    core::TLimitdaten &lim = core::buffers().Limitdaten;
    const bool limitsAllocated = lim.LimitX.size() >= size_t(core::LimitPoints) &&
                                 lim.LimitY.size() >= size_t(core::LimitPoints);
    const bool ac = core::AcMode.load(acq);

    if (ac) {
        if (limitsAllocated) {
            const double x[5] = {-ul, -ul, ul, ul, -ul};
            const double y[5] = {-il, il, il, -il, -il};
            std::copy_n(x, 5, lim.LimitX.data());
            std::copy_n(y, 5, lim.LimitY.data());
            grenzen_->setData(&lim.LimitX, &lim.LimitY, 5);
        }
        // One colour: per-point colours left over from a DC record belong to other data.
        xy_->setColorEachPoint(false);
        setPenColour(xy_, IniColor(ps.FarbeDCansteigend), 1);
        xy_->setColors(nullptr);
        xy_->setData(&s.U, &s.I, n);
        useReduction(s);
    } else {
        const bool shading = ps.Helligkeitverwenden && !usefastpen_;
        if (limitsAllocated) {
            const double x[3] = {0, ul, ul};
            const double y[3] = {il, il, 0};
            std::copy_n(x, 3, lim.LimitX.data());
            std::copy_n(y, 3, lim.LimitY.data());
            grenzen_->setData(&lim.LimitX, &lim.LimitY, 3);
        }
        if (schussbild_) {
            if (shading) {
                setPenColour(xy_, xy_->pen().color(), 1);
                xy_->setFastPen(false);
                xy_->setColorEachPoint(true);
            } else {
                setPenColour(xy_, IniColor(ps.FarbeFastpen), 1);
                xy_->setFastPen(usefastpen_);
                xy_->setColorEachPoint(false);
                xy_->setColors(nullptr);
            }
            xy_->setData(&s.U, &s.I, n);
            if (shading)
                xy_->setShading(&s, ps.FarbeDCansteigend, ps.FarbeDCabfallend,
                                ps.HelligkeitMaximal);
            useReduction(s);
        }
        if (ps.KennlinieAnzeigen.load()) ShowKennlinie();
    }
    cursor_->clearMark();
    redrawSeries();
}

} // namespace chart
