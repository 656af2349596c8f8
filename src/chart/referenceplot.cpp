/*
 * Draws a reference curve and its tolerance band as a QCustomPlot plottable. draw converts each
 * reference point from volts and amperes into the units of the selected ranges and maps it to
 * pixels. It drops points that land on the previous point's pixel and fills a closed polygon whose
 * edges are the voltage times 1 + tolerance and times 1 − tolerance. The unit factors are stored
 * at each paint and reused by getKeyRange and getValueRange, so those report ranges in the units
 * of the last paint. selectTest always returns −1 and selection is switched off in the
 * constructor.
 */
#include "chart/referenceplot.h"

#include "core/sharedstate.h"
#include "formats/crvreader.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace chart
{

namespace
{

// Vertices are clamped to ±4e6 pixels, so points far off the axes still reach the painter as
// bounded coordinates.
constexpr double PixelLimit = 4.0e6;

QPointF clampPixel(const QPointF &p)
{
    return QPointF(std::clamp(p.x(), -PixelLimit, PixelLimit),
                   std::clamp(p.y(), -PixelLimit, PixelLimit));
}

} // namespace

ReferencePlot::ReferencePlot(QCPAxis *keyAxis, QCPAxis *valueAxis)
    : QCPAbstractPlottable(keyAxis, valueAxis)
{
    setSelectable(QCP::stNone);
    setAntialiased(false);
    setAntialiasedFill(false);
    setColour(Qt::magenta);
}

void ReferencePlot::setColour(const QColor &c)
{
    QPen pen(c, 1);
    setPen(pen);
    QColor band = c;
    band.setAlpha(BandAlpha);
    setBrush(QBrush(band));
}

void ReferencePlot::draw(QCPPainter *painter)
{
    lastDrawn_ = 0;
    // lastDrawn_ is reset first, so every early return reports zero points drawn.
    if (!ref_ || ref_->empty() || !mKeyAxis || !mValueAxis) return;
    const int n = ref_->size();
    // The buffers only grow. band_ needs 2n slots: the upper edge is filled forward from slot 0
    // and the lower edge backward from slot 2n−1.
    if (line_.size() < size_t(n)) line_.resize(size_t(n));
    if (band_.size() < size_t(2 * n)) band_.resize(size_t(2 * n));
    // Tolerance is in percent: the default 10 gives t = 0.1, so the band spans 0.9·u to 1.1·u at
    // each current.
    const double t = tolerance_ / 100.0;
    voltageFactor_ = formats::VoltageUnitFactor(core::VoltageUnit.get());
    currentFactor_ = formats::CurrentUnitFactor(core::CurrentUnit.get());

    // Keys are voltages, values currents. Points on their predecessor's pixel are dropped
    // from the line and the band alike; the band keeps its upper edge forward and its lower
    // edge backward, so it closes on itself.
    int kept = 0;
    // The INT_MIN sentinel means the first finite point never matches its predecessor.
    QPoint last(INT_MIN, INT_MIN);
    for (int k = 0; k < n; ++k) {
        const double u = ref_->voltage(k) / voltageFactor_;
        const double i = ref_->current(k) / currentFactor_;
        const QPointF p = coordsToPixels(u, i);
        if (!std::isfinite(p.x()) || !std::isfinite(p.y())) continue;
        const QPoint whole = p.toPoint();
        // The last reference point is kept even when it repeats the previous pixel, so the line
        // reaches the curve's end.
        if (whole == last && k != n - 1) continue;
        last = whole;
        line_[size_t(kept)] = clampPixel(p);
        band_[size_t(kept)] = clampPixel(coordsToPixels(u * (1 + t), i));
        // With n = 5 and all points kept, the lower edge of point 0 goes to slot 9 and that of
        // point 4 to slot 5. Reading slots 0..9 then walks the upper edge out and the lower edge
        // back.
        band_[size_t(2 * n - 1 - kept)] = clampPixel(coordsToPixels(u * (1 - t), i));
        ++kept;
    }
    lastDrawn_ = kept;
    // With n = 5 and kept = 3, the lower edge sits in slots 7..9 and is moved to slots 3..5,
    // giving a 6-vertex polygon.
    if (kept == 0) return;
    // The lower edge was written from the end of the buffer; move it next to the upper one.
    if (kept < n)
        std::move(band_.begin() + (2 * n - kept), band_.begin() + 2 * n, band_.begin() + kept);

    applyDefaultAntialiasingHint(painter);
    // The band needs at least two points and a positive tolerance. It is painted before the line
    // so the line lies on top.
    if (kept > 1 && t > 0) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(mBrush);
        painter->drawPolygon(band_.data(), 2 * kept);
    }
    painter->setBrush(Qt::NoBrush);
    painter->setPen(mPen);
    // A single surviving point is drawn as a dot so it stays visible.
    if (kept > 1)
        painter->drawPolyline(line_.data(), kept);
    else
        painter->drawPoint(line_[0]);
}

void ReferencePlot::drawLegendIcon(QCPPainter *painter, const QRectF &rect) const
{
    painter->fillRect(rect, mBrush);
    painter->setPen(mPen);
    painter->drawLine(QLineF(rect.left(), rect.center().y(), rect.right(), rect.center().y()));
}

double ReferencePlot::selectTest(const QPointF &, bool, QVariant *) const
{
    return -1;
}

QCPRange ReferencePlot::getKeyRange(bool &foundRange, QCP::SignDomain) const
{
    foundRange = ref_ && !ref_->empty();
    if (!foundRange) return QCPRange();
    // Uses the voltage factor of the last paint; before any paint the factor is 1, giving plain
    // volts.
    QCPRange r(ref_->voltage(0) / voltageFactor_, ref_->voltage(0) / voltageFactor_);
    for (int k = 1; k < ref_->size(); ++k)
        r.expand(ref_->voltage(k) / voltageFactor_);
    return r;
}

QCPRange ReferencePlot::getValueRange(bool &foundRange, QCP::SignDomain, const QCPRange &) const
{
    foundRange = ref_ && !ref_->empty();
    if (!foundRange) return QCPRange();
    // Comes from the curve's own current extremes: the band widens only along voltage, so it adds
    // nothing here.
    return QCPRange(ref_->minCurrent() / currentFactor_, ref_->maxCurrent() / currentFactor_);
}

} // namespace chart
