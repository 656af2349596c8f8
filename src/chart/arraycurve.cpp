#include "chart/arraycurve.h"

#include "chart/finiterange.h"

#include <algorithm>
#include <cmath>

namespace chart
{

namespace
{

constexpr double PixelLimit = 4.0e6;

} // namespace

ArrayCurve::ArrayCurve(QCPAxis *keyAxis, QCPAxis *valueAxis)
    : QCPAbstractPlottable(keyAxis, valueAxis)
{
    setSelectable(QCP::stNone);
    setAntialiased(false);
    setBrush(Qt::NoBrush);
}

void ArrayCurve::setData(const core::TChartValues *keys, const core::TChartValues *values,
                         int count)
{
    keys_ = keys;
    values_ = values;
    count_ = count;
    ++dataVersion_;
}

void ArrayCurve::clearData()
{
    keys_ = values_ = nullptr;
    count_ = 0;
    ++dataVersion_;
}

int ArrayCurve::count() const
{
    if (!keys_ || !values_ || count_ <= 0) return 0;
    return int(std::min<size_t>({size_t(count_), keys_->size(), values_->size()}));
}

int ArrayCurve::mapPoints(std::vector<QPointF> &out) const
{
    const int n = count();
    if (n == 0 || !mKeyAxis || !mValueAxis) return 0;
    if (out.size() < size_t(n))
        out.resize(std::max<size_t>(size_t(n), size_t(core::MaxCurvePoints)));
    int kept = 0;
    for (int k = 0; k < n; ++k) {
        const QPointF p = coordsToPixels(keyAt(k), valueAt(k));
        if (!std::isfinite(p.x()) || !std::isfinite(p.y())) continue;
        out[size_t(kept++)] = QPointF(std::clamp(p.x(), -PixelLimit, PixelLimit),
                                      std::clamp(p.y(), -PixelLimit, PixelLimit));
    }
    return kept;
}

ArrayCurve::FootprintKey ArrayCurve::footprintKey(const QRect &bounds) const
{
    FootprintKey k;
    k.data = dataVersion_;
    k.bounds = bounds;
    k.penWidth = mPen.widthF();
    k.penStyle = int(mPen.style());
    k.markSize = markSize_;
    if (const QCPAxis *a = mKeyAxis.data()) {
        k.keyRange = a->range();
        k.keyReversed = a->rangeReversed();
        k.keyLog = a->scaleType() == QCPAxis::stLogarithmic;
        k.keyRect = a->axisRect()->rect();
    }
    if (const QCPAxis *a = mValueAxis.data()) {
        k.valueRange = a->range();
        k.valueReversed = a->rangeReversed();
        k.valueLog = a->scaleType() == QCPAxis::stLogarithmic;
        k.valueRect = a->axisRect()->rect();
    }
    return k;
}

void ArrayCurve::addFootprint(Footprint &f) const
{
    const FootprintKey key = footprintKey(f.bounds());
    if (!footprintKnown_ || !(key == footprintKey_)) {
        footprint_.reset(f.bounds());
        const int kept = mapPoints(footprintPixels_);
        // A whole pen width each way (caps, and joins up to the default miter limit), the
        // mark's radius, and pixels for rounding and antialiasing.
        const double line = mPen.style() == Qt::NoPen ? 0.0 : std::max(1.0, mPen.widthF());
        footprint_.addPolyline(footprintPixels_.data(), kept,
                               std::max(line, markSize_ / 2.0 + 1) + 2);
        footprintKey_ = key;
        footprintKnown_ = true;
    }
    f.unite(footprint_);
}

void ArrayCurve::draw(QCPPainter *painter)
{
    const int kept = mapPoints(pixels_);
    if (kept == 0) return;
    applyDefaultAntialiasingHint(painter);
    painter->setBrush(Qt::NoBrush);
    if (mPen.style() != Qt::NoPen && kept > 1) {
        painter->setPen(mPen);
        painter->drawPolyline(pixels_.data(), kept);
    }
    if (markSize_ == 1) {
        QPen dot(mPen.color(), 0);
        dot.setCosmetic(true);
        painter->setPen(dot);
        painter->drawPoints(pixels_.data(), kept);
    } else if (markSize_ > 1) {
        painter->setPen(QPen(mPen.color(), 0));
        const double r = markSize_ / 2.0;
        for (int k = 0; k < kept; ++k)
            painter->drawEllipse(pixels_[size_t(k)], r, r);
    }
}

void ArrayCurve::drawLegendIcon(QCPPainter *painter, const QRectF &rect) const
{
    painter->setPen(mPen);
    painter->drawLine(QLineF(rect.left(), rect.center().y(), rect.right(), rect.center().y()));
}

double ArrayCurve::selectTest(const QPointF &, bool, QVariant *) const
{
    return -1;
}

QCPRange ArrayCurve::getKeyRange(bool &foundRange, QCP::SignDomain inSignDomain) const
{
    return FiniteRange(count(), inSignDomain, foundRange, [this](int k) { return keyAt(k); });
}

QCPRange ArrayCurve::getValueRange(bool &foundRange, QCP::SignDomain inSignDomain,
                                   const QCPRange &) const
{
    return FiniteRange(count(), inSignDomain, foundRange, [this](int k) { return valueAt(k); });
}

} // namespace chart
