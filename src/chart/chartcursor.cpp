/*
 * Shows a mark on the trace point nearest the mouse, plus two small labels with that point's value
 * and key, formatted with the shared decimals and units. CursorMark is a layerable that draws only
 * while active: a dotted circle of Radius around the point and a solid line from it to the mouse.
 * ChartCursor owns the mark and both labels. move() clears the old mark, places the labels beside
 * the mouse, asks the trace for the nearest point and repaints, while clearMark() and leave() take
 * the mark away.
 */
#include "chart/chartcursor.h"

#include "chart/fasttrace.h"
#include "chart/inicolor.h"
#include "core/sharedstate.h"
#include "runtime/strings.h"
#include "settings/programsettings.h"

#include <QLabel>

namespace chart
{

CursorMark::CursorMark(QCustomPlot *plot, const QString &layer) : QCPLayerable(plot, layer)
{
    setAntialiased(false);
    // Hidden until set() gives it a point; clear() hides it again.
    setVisible(false);
}

void CursorMark::set(const QPoint &point, const QPoint &mouse, const QColor &color)
{
    point_ = point;
    mouse_ = mouse;
    color_ = color;
    active_ = true;
    setVisible(true);
}

void CursorMark::applyDefaultAntialiasingHint(QCPPainter *painter) const
{
    // Follows mAntialiased, which the constructor turns off, so the circle and line are drawn
    // without antialiasing unless it is switched on again.
    applyAntialiasingHint(painter, mAntialiased, QCP::aeOther);
}

void CursorMark::draw(QCPPainter *painter)
{
    // A cleared mark draws nothing even when the plot repaints its layer.
    if (!active_) return;
    painter->setBrush(Qt::NoBrush);
    QPen pen(color_, 1, Qt::DotLine);
    painter->setPen(pen);
    painter->drawEllipse(point_, Radius, Radius);
    pen.setStyle(Qt::SolidLine);
    painter->setPen(pen);
    painter->drawLine(point_, mouse_);
}

namespace
{

// Builds one read-out: a grey background (shown only because autoFillBackground is on), yellow
// 8-point text, and hidden at first.
QLabel *readout(QWidget *parent, const char *name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, QColor(128, 128, 128));
    p.setColor(QPalette::WindowText, Qt::yellow);
    l->setPalette(p);
    QFont f = l->font();
    f.setPointSize(8);
    l->setFont(f);
    l->setContentsMargins(2, 0, 2, 0);
    // Mouse events pass through to the plot beneath, so a label under the pointer does not take
    // hover or clicks from the chart.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->hide();
    return l;
}

} // namespace

ChartCursor::ChartCursor(QCustomPlot *plot, FastTrace *trace, QCPLayer *layer)
    : QObject(plot), plot_(plot), trace_(trace), layer_(layer),
      mark_(new CursorMark(plot, layer->name()))
{
    MouseStrom = readout(plot, "MouseStrom");
    MouseSpannung = readout(plot, "MouseSpannung");
}

void ChartCursor::setEnabled(bool on)
{
    enabled_ = on;
    // Mouse tracking makes the plot report moves without a pressed button, which move() needs
    // while the cursor is on.
    plot_->setMouseTracking(on);
    MouseStrom->setVisible(on);
    MouseSpannung->setVisible(on);
    // Switching off also removes the mark; switching on leaves the mark to the next move().
    if (!on) clearMark();
}

void ChartCursor::hideReadouts()
{
    MouseStrom->hide();
    MouseSpannung->hide();
}

void ChartCursor::replotMark()
{
    // A buffered layer is redrawn alone, without repainting the other layers; otherwise a replot
    // of the whole plot is queued.
    if (layer_->mode() == QCPLayer::lmBuffered)
        layer_->replot();
    else
        plot_->replot(QCustomPlot::rpQueuedReplot);
}

void ChartCursor::clearMark()
{
    // The index is reset even when no mark is shown; only the repaint is skipped then.
    markedIndex_ = -1;
    if (!mark_->active()) return;
    mark_->clear();
    replotMark();
}

void ChartCursor::leave()
{
    if (!enabled_) return;
    hideReadouts();
    clearMark();
}

bool ChartCursor::following() const
{
    return enabled_ && (mausbeimMessen_ || !core::Beimmessen.load(std::memory_order_acquire));
}

void ChartCursor::move(int x, int y)
{
    if (!following()) {
        hideReadouts();
        clearMark();
        return;
    }
    // The old mark goes first, whatever follows.
    mark_->clear();
    markedIndex_ = -1;

    // Placed from the old text first, so the labels follow the mouse even when no point is found.
    // With the mouse at (100, 200), a height of 14 and a width of 40, MouseStrom goes to (105,
    // 181) and MouseSpannung starts at x 144 + 1 + 5 = 150.
    MouseStrom->adjustSize();
    MouseSpannung->adjustSize();
    MouseStrom->move(x + 5, y - 5 - MouseStrom->height());
    MouseSpannung->move(MouseStrom->geometry().right() + 1 + 5, MouseStrom->y());

    QCPAxisRect *area = plot_->axisRect();
    // Outside the axis rect, or with no rect, the labels hide and the mark just cleared is
    // repainted away.
    if (!area || !area->rect().contains(x, y)) {
        hideReadouts();
        replotMark();
        return;
    }
    MouseStrom->show();
    MouseSpannung->show();
    MouseStrom->raise();
    MouseSpannung->raise();

    const QPoint mouse(x, y);
    // A negative index means no point to mark; the labels then keep their old text.
    const int k = trace_->nearestPoint(mouse);
    if (k >= 0) {
        markedIndex_ = k;
        mark_->set(trace_->pixelOf(k), mouse, IniColor(settings::programSettings().FarbeCursor));
        MouseStrom->setText(
            runtime::FloatToStrDec(trace_->valueAt(k),
                                   core::CurrentDecimals.load(std::memory_order_acquire)) +
            u' ' + core::CurrentUnit.get());
        MouseSpannung->setText(
            runtime::FloatToStrDec(trace_->keyAt(k),
                                   core::VoltageDecimals.load(std::memory_order_acquire)) +
            u' ' + core::VoltageUnit.get());
        // Sized and placed again, because the new text can change MouseStrom's width and so where
        // MouseSpannung starts.
        MouseStrom->adjustSize();
        MouseSpannung->adjustSize();
        MouseStrom->move(x + 5, y - 5 - MouseStrom->height());
        MouseSpannung->move(MouseStrom->geometry().right() + 1 + 5, MouseStrom->y());
    }
    // Repaints even when no point was found, so the cleared mark disappears.
    replotMark();
}

} // namespace chart
