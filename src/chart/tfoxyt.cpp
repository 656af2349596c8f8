/*
 * A tool window that plots one record against time: current on the left axis and voltage on the
 * right. When the record was compensated, a dimmer trace of the measured current lies under the
 * compensated one. DrawSampleSet takes axis ranges, tick steps and label formats from the record's
 * own ranges and duration. It then copies the record into the traces, attaches per-column
 * reductions that match each trace's key mapping, and replots at once. After every replot the plot
 * area's left edge and width are published, with width zero while hidden. showRecord pins the view
 * with a caption naming the record; hiding or clearing unpins it.
 */
#include "chart/tfoxyt.h"

#include "core/screenreduction.h"

#include "chart/fasttrace.h"
#include "chart/inicolor.h"
#include "chart/stepticker.h"
#include "core/sharedstate.h"
#include "dialogs/translate.h"
#include "runtime/environment.h"
#include "settings/programsettings.h"

#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <qcustomplot.h>

namespace chart
{

namespace
{

// Shorthand for acquire loads of the shared flags read in DrawSampleSet.
constexpr auto acq = std::memory_order_acquire;

// Every axis set up here counts ticks from its range's lower end, because the anchor is set to
// RangeStart.
void setupAxis(QCPAxis *axis, const QSharedPointer<StepTicker> &ticker, const QColor &text)
{
    axis->setVisible(true);
    axis->setTicker(ticker);
    axis->setBasePen(QPen(QColor(192, 192, 192), 1));
    axis->setTickLabelColor(text);
    axis->setLabelColor(text);
    ticker->setAnchor(StepTicker::Anchor::RangeStart); // first labels not rounded
}

void setRange(QCPAxis *axis, double lower, double upper)
{
    // A record of zero duration gives a time axis of 0..1 rather than keeping the previous range.
    if (!(upper > lower)) upper = lower + 1; // an empty record must not leave the axis where it was
    axis->setRange(lower, upper);
}

} // namespace

TFoXYT::TFoXYT(QWidget *parent)
    : dialogs::ToolWindow(QStringLiteral("TFoXYT"), QStringLiteral("X-Y-T Darstellung"), parent)
{
    setCentredPlacement(696, 480);
    setKeepOperatorGeometry(true);
    setHideOnEscape(true);
    setSwallowKeys(false);

    urChart_ = new QCustomPlot(this);
    urChart_->setObjectName(QStringLiteral("UrChart"));
    urChart_->setFocusPolicy(Qt::NoFocus);
    // With no interactions the plot cannot be dragged, zoomed or selected.
    urChart_->setInteractions({});
    urChart_->legend->setVisible(false);
    urChart_->xAxis2->setVisible(false);
    urChart_->setBackground(QBrush(QColor(0, 64, 64)));
    urChart_->axisRect()->setBackground(QBrush(Qt::black));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(urChart_);

    currentTicker_ = QSharedPointer<StepTicker>::create();
    voltageTicker_ = QSharedPointer<StepTicker>::create();
    timeTicker_ = QSharedPointer<StepTicker>::create();
    timeTicker_->setFormat(NumberFormat{QString(), 1, 1, true}); // "#,##0.0"
    QCPAxis *time = urChart_->xAxis;
    setupAxis(time, timeTicker_, Qt::white);
    time->setLabel(QStringLiteral("ms"));
    urChart_->yAxis->setLabel(QStringLiteral("I"));
    urChart_->yAxis2->setLabel(QStringLiteral("U"));
    for (QCPAxis *a : {urChart_->xAxis, urChart_->yAxis, urChart_->yAxis2})
        a->grid()->setPen(QPen(QColor(0, 128, 128), 0, Qt::DotLine));
    urChart_->yAxis2->grid()->setVisible(true);

    // Drawn in the order made: the measured current under the compensated one.
    rawCurrent_ = new FastTrace(urChart_->xAxis, urChart_->yAxis);
    // Sized to the full record length up front; DrawSampleSet grows it only for a longer record.
    rawCurrentValues_.assign(size_t(core::MaxRecordLength), 0.0);
    series1_ = new FastTrace(urChart_->xAxis, urChart_->yAxis);
    series2_ = new FastTrace(urChart_->xAxis, urChart_->yAxis2);
    rawCurrent_->setVisible(false);
    for (FastTrace *s : {series1_, series2_, rawCurrent_}) {
        s->setFastPen(true);
        s->setColorEachPoint(false);
    }
    applyColours();
    // Records are reduced for the time axis' columns as the last replot laid them out.
    connect(urChart_, &QCustomPlot::afterReplot, this, [this] {
        const QRect plot = urChart_->axisRect()->rect();
        core::PublishTimeColumns(plot.left(), isVisible() ? plot.width() : 0);
    });
    // Ranges before any record arrives: 0..20 ms on the time axis, 0..1 on both value axes.
    setRange(urChart_->xAxis, 0, 20);
    setRange(urChart_->yAxis, 0, 1);
    setRange(urChart_->yAxis2, 0, 1);
}

TFoXYT::~TFoXYT() = default;

void TFoXYT::applyColours()
{
    const settings::ProgramSettings &ps = settings::programSettings();
    const QColor ci = IniColor(ps.FarbeSkalay);
    const QColor cu = IniColor(ps.FarbeSkalaX);
    // Re-running setupAxis on each call lets a changed colour setting take effect with the next
    // record.
    setupAxis(urChart_->yAxis, currentTicker_, ci);
    setupAxis(urChart_->yAxis2, voltageTicker_, cu);
    series1_->setPen(QPen(ci, 1));
    series2_->setPen(QPen(cu, 1));
    // The measured current dimmer than the compensated one it lies under.
    QColor dim = ci;
    // Alpha 110 of 255 makes the measured current dimmer than the compensated current it lies
    // under.
    dim.setAlpha(110);
    rawCurrent_->setPen(QPen(dim, 1));
}

void TFoXYT::resizeEvent(QResizeEvent *e)
{
    // Margins of 2 percent around the plot.
    urChart_->plotLayout()->setMargins(
        QMargins(width() / 50, height() / 50, width() / 50, height() / 50));
    // At 696 × 480 the margins come to 13 and 9 pixels; they are set before the base class handles
    // the event.
    dialogs::ToolWindow::resizeEvent(e);
}

void TFoXYT::showRecord(const core::TSample &s, const QString &what)
{
    // The record is drawn first, then pinned; DrawSampleSet itself never checks pinned_.
    DrawSampleSet(s);
    pinned_ = true;
    setWindowTitle(dialogs::Translate(QStringLiteral("X-Y-T Darstellung")) +
                   QStringLiteral(" \u2013 ") + what);
}

void TFoXYT::unpin()
{
    // Repeated calls leave the title alone once the view is unpinned.
    if (!pinned_) return;
    pinned_ = false;
    setWindowTitle(dialogs::Translate(QStringLiteral("X-Y-T Darstellung")));
}

void TFoXYT::hideEvent(QHideEvent *e)
{
    unpin();
    dialogs::ToolWindow::hideEvent(e);
}

void TFoXYT::clearSeries()
{
    unpin();
    series1_->clearData();
    series2_->clearData();
    rawCurrent_->clearData();
    rawCurrent_->setVisible(false);
    // A queued replot is merged with other pending replot requests instead of painting at once.
    urChart_->replot(QCustomPlot::rpQueuedReplot);
}

void TFoXYT::DrawSampleSet(const core::TSample &s)
{
    // Nothing is drawn once the program-ending flag is set.
    if (runtime::ProgramEnding.load(acq)) return;
    applyColours();
    urChart_->yAxis->setLabel(s.UnitI);
    urChart_->yAxis2->setLabel(s.UnitU);

    // In AC mode the axes are symmetric with 1 % headroom, so RangeI = 2 gives −2.02..2.02.
    // Otherwise the axes run from 0 to the range.
    if (core::AcMode.load(acq)) {
        setRange(urChart_->yAxis, -1.01 * s.RangeI, 1.01 * s.RangeI);
        setRange(urChart_->yAxis2, -1.01 * s.RangeU, 1.01 * s.RangeU);
    } else {
        setRange(urChart_->yAxis, 0, s.RangeI);
        setRange(urChart_->yAxis2, 0, s.RangeU);
    }
    // Each value axis gets ten intervals: RangeI = 5 gives a step of 0.5.
    currentTicker_->setStep(s.RangeI / 10);
    voltageTicker_->setStep(s.RangeU / 10);

    // The record's own range numbers: the operator may have changed the range since.
    const bool negative = core::NegativePolarity.load(acq);
    // Range 10 rounds to 10, which is not above 10, so labels keep one decimal; range 20 drops it.
    currentTicker_->setFormat(XytLabelFormat(negative, int(std::lround(s.RangeI))));
    voltageTicker_->setFormat(XytLabelFormat(negative, int(std::lround(s.RangeU))));

    setRange(urChart_->xAxis, 0, s.DurationMs);
    // Records longer than 20 ms tick every 2 ms, so 50 ms gives 25 intervals.
    timeTicker_->setStep(s.DurationMs > 20 ? 2 : 1);

    // Copied: a repaint (resize, expose) must never read a ring slot the writer refills.
    const int n = std::max<qint32>(0, s.RecordLength);
    // A negative RecordLength is clamped to 0 and gives empty traces.
    series1_->setData(&s.T, &s.I, n);
    series2_->setData(&s.T, &s.U, n);
    // The reducer's thread reduced the record for this view's columns (screenreduction.h):
    // drawn when it fits the mapping the view draws with.
    for (auto [trace, kind] : {std::pair{series1_, core::Reduction::TimeCurrent},
                               std::pair{series2_, core::Reduction::TimeVoltage}}) {
        const core::ColumnMapping m = trace->keyMapping();
        int count = 0;
        // When SlotReduction returns no index for the trace's current mapping, no reduction is set
        // on that trace.
        if (const qint32 *index = core::SlotReduction(s, kind, m, count))
            trace->setReduction(index, count, m);
    }
    series1_->keepPrivateCopy();
    series2_->keepPrivateCopy();
    if (rawCurrentValues_.size() < size_t(n)) rawCurrentValues_.assign(size_t(n), 0.0);
    // RawCurrent reports whether the record was compensated; only then is the measured-current
    // trace filled and shown.
    const bool compensated = core::RawCurrent(s, n, rawCurrentValues_.data());
    if (compensated) {
        rawCurrent_->setData(&s.T, &rawCurrentValues_, n);
        rawCurrent_->keepPrivateCopy();
    } else {
        rawCurrent_->clearData();
    }
    rawCurrent_->setVisible(compensated);
    // An immediate replot, so the afterReplot handler publishes this layout's columns now.
    urChart_->replot();
    // Qt hides a widget whose window flags change, so a window that was visible is shown again;
    // the flag is set only once.
    if (!(windowFlags() & Qt::WindowStaysOnTopHint)) {
        const bool shown = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        if (shown) show();
    }
}

} // namespace chart
