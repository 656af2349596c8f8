/*
 * Draws a series straight from arrays owned elsewhere, by one of two paths. Where the painter and
 * pen allow it, updatePicture keeps a CurvePicture current: followContinued maps only newly added
 * points, and otherwise mapWholePixels maps everything again. Otherwise draw maps every point with
 * mapPoints and paints it through QPainter. setData and clearData bump dataVersion_ and record how
 * many points left the front, and FootprintKey, which includes that version, decides when the
 * cached footprint or picture is stale. Before a paint, addPictureChange brings the picture up to
 * date and reports the changed area; draw then uses the picture; takePictureChange afterwards
 * hands over that change and clears it.
 */
#include "chart/arraycurve.h"

#include "chart/finiterange.h"

#include <algorithm>
#include <cmath>

namespace chart
{

namespace
{

// Far-off points are clamped to this many pixels, so coordinates stay finite and the whole-pixel
// rounding in mapWholePixels stays well inside int range.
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
                         int count, int droppedFront, int first)
{
    keys_ = keys;
    values_ = values;
    count_ = count;
    // A negative `first` counts as 0.
    first_ = size_t(std::max(0, first));
    ++dataVersion_;
    // Drops add up over several setData calls until updatePicture sets the count back to 0. For
    // example, drop 3 and then drop 2 gives 5. A single call with -1 makes it -1 until the next
    // full map.
    dropSinceMapped_ =
        droppedFront >= 0 && dropSinceMapped_ >= 0 ? dropSinceMapped_ + droppedFront : -1;
}

void ArrayCurve::clearData()
{
    keys_ = values_ = nullptr;
    count_ = 0;
    first_ = 0;
    ++dataVersion_;
    dropSinceMapped_ = -1;
}

int ArrayCurve::count() const
{
    // There are no points when an array is missing, or when `first` lies at or past the end of
    // either array.
    if (!keys_ || !values_ || count_ <= 0 || first_ >= std::min(keys_->size(), values_->size()))
        return 0;
    // The count is capped by both arrays. For example, count_ 100, keys size 80 and first 10 give
    // min(100, 70, …) = 70.
    return int(
        std::min<size_t>({size_t(count_), keys_->size() - first_, values_->size() - first_}));
}

int ArrayCurve::mapPoints(std::vector<QPointF> &out) const
{
    const int n = count();
    if (n == 0 || !mKeyAxis || !mValueAxis) return 0;
    // The buffer grows to at least MaxCurvePoints, so slightly longer curves later reuse it.
    if (out.size() < size_t(n))
        out.resize(std::max<size_t>(size_t(n), size_t(core::MaxCurvePoints)));
    int kept = 0;
    for (int k = 0; k < n; ++k) {
        const QPointF p = coordsToPixels(keyAt(k), valueAt(k));
        // Non-finite points are skipped, so the indices in `out` no longer match data indices once
        // one is dropped.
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
    // Points are mapped and outlined again only when data, pen, mark or axes differ from the
    // cached key.
    if (!footprintKnown_ || !(key == footprintKey_)) {
        footprint_.reset(f.bounds());
        const int kept = mapPoints(footprintPixels_);
        // A whole pen width each way (caps, and joins up to the default miter limit), the
        // mark's radius, and pixels for rounding and antialiasing.
        const double line = mPen.style() == Qt::NoPen ? 0.0 : std::max(1.0, mPen.widthF());
        // The margin is the larger of the line and mark extents, plus 2. Pen 1 with no mark gives
        // max(1, 1) + 2 = 3; a 5-pixel mark gives max(1, 3.5) + 2 = 5.5.
        footprint_.addPolyline(footprintPixels_.data(), kept,
                               std::max(line, markSize_ / 2.0 + 1) + 2);
        footprintKey_ = key;
        footprintKnown_ = true;
    }
    f.unite(footprint_);
}

void ArrayCurve::setKeepsPicture(bool on)
{
    keepsPicture_ = on;
    dropPicture();
}

void ArrayCurve::dropPicture()
{
    picture_.drop();
    pictureKeyKnown_ = false;
    mappedCount_ = -1;
}

bool ArrayCurve::mapWholePixels(std::vector<QPoint> &out, int from, int &kept) const
{
    kept = 0;
    const QCPAxis *ka = mKeyAxis.data();
    const QCPAxis *va = mValueAxis.data();
    // Only linear axes work here, because the mapping below is built from two sample points.
    if (!ka || !va || ka->scaleType() != QCPAxis::stLinear || va->scaleType() != QCPAxis::stLinear)
        return false;
    const bool keyHorizontal = ka->orientation() == Qt::Horizontal;
    // Pixels at coordinates 0 and 1 give an offset and a slope, so pixel = k0 + kd·key. For
    // example, k0 50 and kd 2 put key 10 at 70.
    const double k0 = ka->coordToPixel(0), kd = ka->coordToPixel(1) - k0;
    const double v0 = va->coordToPixel(0), vd = va->coordToPixel(1) - v0;
    if (!std::isfinite(k0) || !std::isfinite(kd) || !std::isfinite(v0) || !std::isfinite(vd))
        return false;
    const int n = count();
    if (out.size() < size_t(n))
        out.resize(std::max<size_t>(size_t(n), size_t(core::MaxCurvePoints)));
    const auto whole = [](double v) {
        // Values round half up: 2.5 becomes 3 and -2.5 becomes -2.
        return int(std::floor(std::clamp(v, -PixelLimit, PixelLimit) + 0.5));
    };
    from = std::clamp(from, 0, n);
    // The entries out[0 .. from) are taken as already valid, so new points are written after them.
    kept = from;
    for (int k = from; k < n; ++k) {
        const double kp = k0 + kd * keyAt(k), vp = v0 + vd * valueAt(k);
        if (!std::isfinite(kp) || !std::isfinite(vp)) continue;
        out[size_t(kept++)] =
            keyHorizontal ? QPoint(whole(kp), whole(vp)) : QPoint(whole(vp), whole(kp));
    }
    return true;
}

bool ArrayCurve::pictureLook(const QCPPainter &painter, CurvePicture::Look &look) const
{
    // The picture is placed at the clip's origin, so it can serve only a painter that is
    // unantialiased, untransformed and clipped.
    if (painter.antialiasing() || !painter.transform().isIdentity() || !painter.hasClipping())
        return false;
    return pictureLook(painter.clipBoundingRect().toAlignedRect(), look);
}

bool ArrayCurve::directLook(CurvePicture::Look &look) const
{
    // What drawDirect sets up: the antialiasing of applyDefaultAntialiasingHint (the plot's
    // overrides first; on, it also shifts by half a pixel) and the axis rect's clip.
    const bool antialiased =
        !mParentPlot->notAntialiasedElements().testFlag(QCP::aePlottables) &&
        (mParentPlot->antialiasedElements().testFlag(QCP::aePlottables) || mAntialiased);
    if (antialiased) return false;
    // This is the same clip that drawDirect sets, shifted up one pixel.
    return pictureLook(QRectF(clipRect().translated(0, -1)).toAlignedRect(), look);
}

bool ArrayCurve::pictureLook(const QRect &clip, CurvePicture::Look &look) const
{
    const bool line = mPen.style() != Qt::NoPen;
    // The picture can render only a solid, opaque pen at most one pixel wide, and no mark wider
    // than one pixel.
    if (line && (mPen.style() != Qt::SolidLine || mPen.widthF() > 1.0 ||
                 mPen.brush().style() != Qt::SolidPattern))
        return false;
    if (mPen.color().alpha() != 255 || markSize_ > 1) return false;
    look.clip = clip;
    look.colour = mPen.color().rgba();
    look.lines = line;
    look.dots = markSize_ == 1;
    return true;
}

bool ArrayCurve::updatePicture(bool haveLook, const CurvePicture::Look &look)
{
    if (!keepsPicture_ || !haveLook) {
        dropPicture();
        return false;
    }
    const QRect bounds = mParentPlot->rect();
    // After a resize, the change is reset to cover everything.
    if (pictureChange_.bounds() != bounds) {
        pictureChange_.reset(bounds);
        pictureChange_.addAll(); // another widget size: it is repainted whole anyway
    }
    const FootprintKey key = footprintKey(bounds);
    // Nothing has changed since the last follow, so the picture is already current.
    if (pictureKeyKnown_ && key == pictureKey_ && look == picture_.look()) return true;
    if (!followContinued(look, key)) {
        int kept = 0;
        if (!mapWholePixels(wholePixels_, 0, kept)) {
            dropPicture();
            return false;
        }
        picture_.follow(look, wholePixels_.data(), kept, pictureChange_);
        // The mapping stays usable for continuing only when every point was finite; otherwise -1
        // forces a full map next time.
        mappedCount_ = kept == count() ? kept : -1;
        lastMapped_ = count();
    }
    // Dropped points are counted afresh from this follow on.
    dropSinceMapped_ = 0;
    pictureKey_ = key;
    pictureKeyKnown_ = true;
    return true;
}

bool ArrayCurve::followContinued(const CurvePicture::Look &look, const FootprintKey &key)
{
    // Only the data may have changed since the picture's last follow, and only by moving on.
    FootprintKey sameData = key;
    // Everything except the data version must match for a continuation.
    sameData.data = pictureKey_.data;
    // `stay` is the number of pixels left after the front drop. For example, mappedCount_ 100 and
    // drop 10 give stay 90; with n 95, points 90 to 94 are mapped.
    const int n = count(), drop = dropSinceMapped_, stay = mappedCount_ - drop;
    if (!pictureKeyKnown_ || !(sameData == pictureKey_) || drop < 0 || mappedCount_ < 0 ||
        stay < 0 || n < stay)
        return false;
    // The surviving pixels move to the front so that they line up with the new indices.
    std::copy(wholePixels_.begin() + drop, wholePixels_.begin() + mappedCount_,
              wholePixels_.begin());
    int kept = 0;
    // A new point without a pixel (not finite): mapped and followed whole instead.
    if (!mapWholePixels(wholePixels_, stay, kept) || kept != n) {
        mappedCount_ = -1;
        return false;
    }
    mappedCount_ = n;
    // Here lastMapped_ counts only the points newly mapped.
    lastMapped_ = n - stay;
    // If followDropped declines, the picture is followed whole, using the pixels already mapped.
    if (picture_.followDropped(look, wholePixels_.data(), n, drop, pictureChange_)) return true;
    picture_.follow(look, wholePixels_.data(), n, pictureChange_);
    return true;
}

bool ArrayCurve::addPictureChange(Footprint &f)
{
    if (!keepsPicture_ || !mParentPlot) return false;
    CurvePicture::Look look;
    const bool haveLook = directLook(look);
    if (!updatePicture(haveLook, look)) return false;
    // When the bounds differ, the whole area counts as changed.
    if (f.bounds() == pictureChange_.bounds())
        f.unite(pictureChange_);
    else
        f.addAll();
    return true;
}

void ArrayCurve::takePictureChange(Footprint &f)
{
    if (f.bounds() == pictureChange_.bounds())
        f.unite(pictureChange_);
    else
        f.addAll();
    // The change is now on screen, so it is cleared while its bounds are kept.
    pictureChange_.reset(pictureChange_.bounds());
}

void ArrayCurve::draw(QCPPainter *painter)
{
    lastDrawPicture_ = false;
    CurvePicture::Look look;
    // The picture is used only when painting onto the plot widget itself, not onto other devices.
    if (keepsPicture_ && mParentPlot && painter->device() == mParentPlot &&
        updatePicture(pictureLook(*painter, look), look)) {
        const QRect content = picture_.content();
        if (!content.isEmpty())
            painter->drawImage(content.topLeft() + picture_.look().clip.topLeft(), picture_.image(),
                               content);
        lastDrawPicture_ = true;
        return;
    }
    const int kept = mapPoints(pixels_);
    if (kept == 0) return;
    applyDefaultAntialiasingHint(painter);
    painter->setBrush(Qt::NoBrush);
    // A polyline needs at least two points.
    if (mPen.style() != Qt::NoPen && kept > 1) {
        painter->setPen(mPen);
        painter->drawPolyline(pixels_.data(), kept);
    }
    if (markSize_ == 1) {
        // A cosmetic pen of width 0 gives one-pixel dots.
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
    // Both ranges come from the finite values among count() points, through FiniteRange.
    return FiniteRange(count(), inSignDomain, foundRange, [this](int k) { return keyAt(k); });
}

QCPRange ArrayCurve::getValueRange(bool &foundRange, QCP::SignDomain inSignDomain,
                                   const QCPRange &) const
{
    return FiniteRange(count(), inSignDomain, foundRange, [this](int k) { return valueAt(k); });
}

} // namespace chart
