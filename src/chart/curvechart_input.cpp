/*
 * Builds the chart's pop-up menu and handles what the mouse does on the chart. Menu items either
 * call chart methods or emit signals for the main window. The print choice is kept in printChoice_
 * and mirrored by an exclusive action group. Mouse handling runs through pressed_ and dragging_: a
 * press that moves less than the start-drag distance counts as a click, which can freeze or
 * release the display and open a curve point's record. A longer drag draws a rubber band; on
 * release it zooms into that rectangle or back out to full view. Cursor work is passed on to
 * ChartCursor.
 */
#include "chart/curvechart.h"

#include "chart/arraycurve.h"
#include "chart/chartcursor.h"
#include "core/sharedstate.h"
#include "runtime/environment.h"
#include "settings/programsettings.h"

#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QRubberBand>
#include <cmath>

// The chart's pop-up menu and what the mouse does on it: freezing by click, the measuring
// cursor, zooming by dragging a rectangle.
namespace chart
{

namespace
{
constexpr auto acq = std::memory_order_acquire;
} // namespace

// --- Menu ------------------------------------------------------------------------------------

void CurveChart::buildMenu()
{
    // Must run before setPrintChoice or any context menu event, since both use Chartmenu and
    // printGroup_ without a null check.
    Chartmenu = new QMenu(this);
    Chartmenu->setObjectName(QStringLiteral("Chartmenu"));
    QAction *edit = Chartmenu->addAction(QStringLiteral("Grafik einstellen"));
    edit->setObjectName(QStringLiteral("Grafikeinstellen1"));
    connect(edit, &QAction::triggered, this, &CurveChart::Grafikeinstellen1Click);
    QAction *setup = Chartmenu->addAction(QStringLiteral("Setup"));
    setup->setObjectName(QStringLiteral("Setup1"));
    connect(setup, &QAction::triggered, this, &CurveChart::setupRequested);

    QMenu *druck = Chartmenu->addMenu(QStringLiteral("Druckauswahl"));
    druck->setObjectName(QStringLiteral("Druckauswahl1"));
    printGroup_ = new QActionGroup(this);
    printGroup_->setExclusive(true);
    // Each action carries its choice in data(), and setPrintChoice matches actions by that value,
    // not by text or object name.
    const struct {
        const char *name, *text;
        int choice;
    } items[] = {{"aktuellesBild1", "aktuelles Bild", PrintCurrentPicture},
                 {"Kennlinie1", "Kennlinie", PrintCharacteristic}};
    for (const auto &it : items) {
        QAction *a = druck->addAction(QString::fromUtf8(it.text));
        a->setObjectName(QLatin1String(it.name));
        a->setCheckable(true);
        a->setChecked(it.choice == printChoice_);
        a->setData(it.choice);
        printGroup_->addAction(a);
        const int choice = it.choice;
        connect(a, &QAction::triggered, this, [this, choice] { setPrintChoice(choice); });
    }

    QAction *results = Chartmenu->addAction(QStringLiteral("Ergebnisse\u2026"));
    results->setObjectName(QStringLiteral("Ergebnisse1"));
    connect(results, &QAction::triggered, this, &CurveChart::resultsRequested);

    QAction *sprache = Chartmenu->addAction(QStringLiteral("Sprache"));
    sprache->setObjectName(QStringLiteral("Sprache1"));
    connect(sprache, &QAction::triggered, this, &CurveChart::spracheRequested);
}

void CurveChart::setPrintChoice(int choice)
{
    // Any other value becomes PrintNone, which unchecks every item; for example, setPrintChoice(7)
    // leaves nothing checked and stores 0.
    if (choice != PrintCurrentPicture && choice != PrintCharacteristic) choice = PrintNone;
    // The checks are set before the early return, so the menu matches the choice even when the
    // stored value does not change.
    for (QAction *a : printGroup_->actions())
        a->setChecked(a->data().toInt() == choice);
    if (choice == printChoice_) return;
    printChoice_ = choice;
    emit printChoiceChanged(choice);
}

void CurveChart::contextMenuEvent(QContextMenuEvent *e)
{
    Chartmenu->popup(e->globalPos());
    e->accept();
}

// --- Freezing, cursor, zoom ------------------------------------------------------------------

void CurveChart::xyChartClick()
{
    if (runtime::ProgramIsEnding()) return;
    if (settings::programSettings().StoponClick) {
        // Flips the shared LiveDisplay flag; the new value is both stored and signalled.
        const bool live = !core::LiveDisplay.load(acq);
        core::LiveDisplay.store(live, std::memory_order_release);
        emit liveDisplayChanged(live);
    }
    emit topPanelFocusRequested();
}

void CurveChart::useCursorClick(bool on)
{
    cursor_->setEnabled(on);
}

bool CurveChart::cursorEnabled() const
{
    return cursor_->enabled();
}

void CurveChart::setMausbeimMessen(bool on)
{
    cursor_->setMausbeimMessen(on);
}

void CurveChart::ChartMouseMove(int x, int y)
{
    cursor_->move(x, y);
}

QLabel *CurveChart::mouseStrom() const
{
    return cursor_->MouseStrom;
}

QLabel *CurveChart::mouseSpannung() const
{
    return cursor_->MouseSpannung;
}

int CurveChart::cursorPointIndex() const
{
    return cursor_->markedIndex();
}

int CurveChart::curvePointAt(const QPoint &pixel) const
{
    if (!kennlinie_->visible() || !axisRect()->rect().contains(pixel)) return -1;
    const int n = kennlinie_->count();
    int best = -1;
    // Starting one above the mark's radius means only points within the radius can win; the strict
    // comparison below keeps the lower index on a tie.
    long bestDistance = CursorMark::Radius + 1;
    for (int k = 0; k < n; ++k) {
        const double px = xAxis->coordToPixel(kennlinie_->keyAt(k));
        const double py = yAxis->coordToPixel(kennlinie_->valueAt(k));
        // Points whose pixel position is not finite cannot be hit and are skipped.
        if (!std::isfinite(px) || !std::isfinite(py)) continue;
        const double dx = std::round(px) - pixel.x();
        const double dy = std::round(py) - pixel.y();
        // Uses rounded pixel positions and a rounded distance; for example, an offset of 3 by 4
        // pixels gives 5.
        const long d = std::lround(std::sqrt(dx * dx + dy * dy));
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    return best;
}

quint64 CurveChart::curvePointRecord(int index) const
{
    // The shown curve begins at kennFirst_ in kennRecord_, so the index is offset by it, and
    // anything past the array gives NoCurveRecord.
    if (index < 0 || index >= kennlinie_->count() ||
        kennFirst_ + size_t(index) >= kennRecord_.size())
        return core::NoCurveRecord;
    return kennRecord_[kennFirst_ + size_t(index)];
}

void CurveChart::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        pressed_ = true;
        dragging_ = false;
        pressPos_ = e->pos();
    }
    e->accept();
}

void CurveChart::mouseDoubleClickEvent(QMouseEvent *e)
{
    // The second click of a double click is a click of its own.
    mousePressEvent(e);
}

void CurveChart::mouseMoveEvent(QMouseEvent *e)
{
    if (pressed_ && (e->buttons() & Qt::LeftButton)) {
        // Until the pointer moves at least the platform's start-drag distance, the press still
        // counts as a click.
        if (!dragging_ &&
            (e->pos() - pressPos_).manhattanLength() >= QApplication::startDragDistance())
            dragging_ = true;
        if (dragging_) {
            rubberBand_->setGeometry(QRect(pressPos_, e->pos()).normalized());
            rubberBand_->show();
        }
    }
    if (cursor_->enabled()) ChartMouseMove(e->pos().x(), e->pos().y());
    e->accept();
}

void CurveChart::mouseReleaseEvent(QMouseEvent *e)
{
    // Releases of other buttons, or releases with no recorded press, are accepted and do nothing.
    if (e->button() != Qt::LeftButton || !pressed_) {
        e->accept();
        return;
    }
    pressed_ = false;
    if (dragging_) {
        dragging_ = false;
        rubberBand_->hide();
        // Dragged right and down: zoom into the rectangle; any other way: back to full view.
        if (e->pos().x() > pressPos_.x() && e->pos().y() > pressPos_.y())
            zoomTo(QRect(pressPos_, e->pos()).normalized());
        else
            unzoom();
    } else {
        // With the cursor following the mouse, a click on a curve point opens its record; the
        // click freezes or releases the display all the same.
        if (cursor_->following()) {
            const int k = curvePointAt(e->pos());
            if (k >= 0) emit curvePointClicked(k, curvePointRecord(k));
        }
        xyChartClick();
    }
    e->accept();
}

void CurveChart::wheelEvent(QWheelEvent *e)
{
    // Ignoring the wheel passes it to the parent, so the wheel never zooms the chart.
    e->ignore();
}

void CurveChart::leaveEvent(QEvent *e)
{
    cursor_->leave();
    QCustomPlot::leaveEvent(e);
}

void CurveChart::zoomTo(const QRect &r)
{
    // Rectangles under 2 pixels in either direction are ignored, and zoomed_ stays as it was.
    if (r.width() < 2 || r.height() < 2) return;
    xAxis->setRange(xAxis->pixelToCoord(r.left()), xAxis->pixelToCoord(r.right()));
    // Pixel y grows downward, so the bottom edge gives the lower current.
    yAxis->setRange(yAxis->pixelToCoord(r.bottom()), yAxis->pixelToCoord(r.top()));
    zoomed_ = true;
    cursor_->clearMark();
    replot();
}

void CurveChart::unzoom()
{
    // The ranges kept by setAxis, that is, the last ones the program set.
    xAxis->setRange(voltageAxis_.min, voltageAxis_.max);
    yAxis->setRange(currentAxis_.min, currentAxis_.max);
    zoomed_ = false;
    cursor_->clearMark();
    replot();
}

} // namespace chart
