/*
 * Draws a key/value trace as a QCustomPlot plottable from arrays it borrows, either by rasterizing
 * the points through TraceRaster or, when a ready TracePicture was made for exactly the current
 * setup, by copying that picture over the plot. setData, setColors and setShading only store
 * pointers; keepPrivateCopy copies the points, colours, reduction index and picture into member
 * buffers so the trace stops depending on the caller's arrays. mapping turns the two linear axes
 * into a pixel offset and a pixel-per-unit scale, and pictureSetup captures everything a picture
 * depends on. nextSetup rebuilds that setup off-screen so the chart can predict the next paint's
 * footprint, while draw records what it actually drew for addDrawnFootprint.
 */
#include "chart/fasttrace.h"

#include "chart/finiterange.h"
#include "chart/inicolor.h"
#include "chart/shading.h"

#include <algorithm>
#include <cmath>

namespace chart
{

namespace
{

// Only indices valid in both arrays are drawn, e.g. count 500 with 400 keys and 450 values gives
// 400. A null array or a non-positive count gives 0.
template <typename V> int usableCount(const V *a, const V *b, int count)
{
    if (!a || !b || count <= 0) return 0;
    return int(std::min<size_t>({size_t(count), a->size(), b->size()}));
}

} // namespace

FastTrace::FastTrace(QCPAxis *keyAxis, QCPAxis *valueAxis)
    : QCPAbstractPlottable(keyAxis, valueAxis)
{
    setSelectable(QCP::stNone);
    setAntialiased(false);
    setPen(QPen(Qt::green, 1));
    setBrush(Qt::NoBrush);
}

void FastTrace::setData(const core::TChartValues *keys, const core::TChartValues *values, int count)
{
    keys_ = keys;
    values_ = values;
    count_ = count;
    // A reduction index or picture made for the previous arrays no longer describes these, so both
    // are dropped.
    reduced_ = nullptr;
    picture_ = nullptr;
}

void FastTrace::setColors(const core::TColorArray *colors)
{
    colors_ = colors;
    // Plain colours end any shading, so ensureColours has nothing to compute afterwards.
    shading_ = Shading{};
}

void FastTrace::setShading(core::TSample *s, qint32 rising, qint32 falling, qint32 maximal)
{
    colors_ = s ? &s->Colors : nullptr;
    // done starts false: ShadeSample runs only when a per-point draw or keepPrivateCopy first
    // needs the colours.
    shading_ = Shading{s != nullptr, s, rising, falling, maximal, false};
}

void FastTrace::ensureColours()
{
    // Shades at most once per setShading; a trace without a sample keeps its colours untouched.
    if (!shading_.sample || shading_.done) return;
    ShadeSample(*shading_.sample, shading_.rising, shading_.falling, shading_.maximal);
    shading_.done = true;
}

void FastTrace::setReduction(const qint32 *index, int count, const core::ColumnMapping &made)
{
    // A null index or a negative count turns reduction off. reducedFor_ records the column mapping
    // the index was made for, which draw compares before using it.
    reduced_ = index && count >= 0 ? index : nullptr;
    reducedCount_ = reduced_ ? count : 0;
    reducedFor_ = made;
}

void FastTrace::setPublishesPicture(bool on)
{
    // The picture maker is registered only when publishing goes from off to on; switching it off
    // only clears the flag.
    if (on && !publishesPicture_) core::SetPictureMaker(&FastTrace::makePicture);
    publishesPicture_ = on;
}

void FastTrace::clearData()
{
    keys_ = values_ = nullptr;
    colors_ = nullptr;
    shading_ = Shading{};
    reduced_ = nullptr;
    picture_ = nullptr;
    count_ = 0;
}

int FastTrace::count() const
{
    return usableCount(keys_, values_, count_);
}

void FastTrace::keepPrivateCopy()
{
    if (showsPrivateCopy()) return;
    // Colours are shaded before copying. Clearing the sample keeps later ensureColours calls away
    // from an array the trace no longer shows.
    ensureColours();
    shading_.sample = nullptr; // the colours are copied below
    const int n = count();
    // The buffers hold at least MaxRecordLength entries and are reallocated, all four zero-filled,
    // only when a longer trace needs more.
    const size_t room = std::max<size_t>(size_t(n), size_t(core::MaxRecordLength));
    if (ownKeys_.size() < room) {
        ownKeys_.assign(room, 0.0);
        ownValues_.assign(room, 0.0);
        ownColors_.assign(room, 0u);
        ownReduced_.assign(room, 0);
    }
    // A reduction longer than the points it indexes is not copied, and the copy then draws without
    // one.
    if (reduced_ && reducedCount_ <= n) {
        std::copy_n(reduced_, reducedCount_, ownReduced_.data());
        reduced_ = ownReduced_.data();
    } else {
        reduced_ = nullptr;
    }
    if (picture_) {
        // Grows only when a picture is larger than any before it.
        const core::TracePicture &p = *picture_;
        ownPicture_.setup = p.setup;
        ownPicture_.width = p.width;
        ownPicture_.height = p.height;
        ownPicture_.outlineCount = p.outlineCount;
        ownPicture_.tracePixels = p.tracePixels;
        auto copy = [](const auto &from, auto &to, size_t k) {
            if (to.size() < k) to.resize(k);
            std::copy_n(from.data(), k, to.data());
        };
        copy(p.pixels, ownPicture_.pixels, size_t(p.width) * size_t(p.height));
        copy(p.outline, ownPicture_.outline, size_t(p.outlineCount));
        picture_ = &ownPicture_;
    }
    // Colours are kept only if they cover every point; otherwise the copy draws in the pen colour.
    if (n > 0) {
        std::copy_n(keys_->data(), n, ownKeys_.data());
        std::copy_n(values_->data(), n, ownValues_.data());
        const bool haveColors = colors_ && colors_->size() >= size_t(n);
        if (haveColors) std::copy_n(colors_->data(), n, ownColors_.data());
        colors_ = haveColors ? &ownColors_ : nullptr;
    } else {
        colors_ = nullptr;
    }
    keys_ = &ownKeys_;
    values_ = &ownValues_;
    count_ = n;
}

bool FastTrace::mapping(TraceMapping &m) const
{
    const QCPAxis *ka = mKeyAxis.data();
    const QCPAxis *va = mValueAxis.data();
    if (!ka || !va || ka->scaleType() != QCPAxis::stLinear || va->scaleType() != QCPAxis::stLinear)
        return false;
    // Example: a horizontal key axis from 0 to 10 over pixels 50 to 150 gives k0 = 50 and kd = 10
    // pixels per unit. kx and vy are filled for a horizontal key axis, ky and vx for a vertical
    // one.
    m.keyHorizontal = ka->orientation() == Qt::Horizontal;
    m.k0 = ka->coordToPixel(0);
    const double kd = ka->coordToPixel(1) - m.k0;
    m.v0 = va->coordToPixel(0);
    const double vd = va->coordToPixel(1) - m.v0;
    if (m.keyHorizontal) {
        m.kx = kd;
        m.vy = vd;
    } else {
        m.ky = kd;
        m.vx = vd;
    }
    return std::isfinite(m.k0) && std::isfinite(kd) && std::isfinite(m.v0) && std::isfinite(vd);
}

core::ColumnMapping FastTrace::keyMapping(const TraceMapping &m) const
{
    core::ColumnMapping c;
    c.k0 = m.k0;
    c.kx = m.keyHorizontal ? m.kx : m.ky;
    // The key direction's plot extent goes with the scale, so a reduction made for another width
    // or position does not compare equal.
    const QRect plot = mKeyAxis->axisRect()->rect();
    c.left = m.keyHorizontal ? plot.left() : plot.top();
    c.width = m.keyHorizontal ? plot.width() : plot.height();
    return c;
}

core::ColumnMapping FastTrace::keyMapping() const
{
    TraceMapping m;
    // An unusable mapping yields a default ColumnMapping, which draw's valid() check rejects.
    return mapping(m) ? keyMapping(m) : core::ColumnMapping{};
}

QPen FastTrace::linePen(const QColor &c) const
{
    // The fast pen ignores mPen's width, style, cap and join: a cosmetic zero-width solid line in
    // the given colour.
    if (fastPen_) {
        QPen p(c, 0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        p.setCosmetic(true);
        return p;
    }
    QPen p = mPen;
    p.setColor(c);
    return p;
}

core::PictureSetup FastTrace::pictureSetup(const QCPPainter *painter, const TraceMapping &m,
                                           bool perPoint) const
{
    // Only what the reducer's picture can repeat exactly: whole-pixel, unscaled drawing
    // without antialiasing, in one opaque colour or the shading's colours.
    const QPen pen = linePen(mPen.color());
    // Returns a default setup, which fails valid(), for anything a picture cannot reproduce. That
    // covers a missing clip, a transform, antialiasing, per-point colours without shading, custom
    // dashes, a non-solid brush, or a single colour that is not opaque.
    if (!painter->hasClipping() || !painter->transform().isIdentity() || painter->antialiasing() ||
        (perPoint && !shading_.on) || pen.style() == Qt::CustomDashLine ||
        pen.brush().style() != Qt::SolidPattern || (!perPoint && mPen.color().alpha() != 255))
        return {};
    const QRect clip = painter->clipBoundingRect().toAlignedRect();
    core::PictureSetup s;
    s.k0 = m.k0;
    s.kx = m.keyHorizontal ? m.kx : m.ky;
    s.v0 = m.v0;
    s.vy = m.keyHorizontal ? m.vy : m.vx;
    s.keyHorizontal = m.keyHorizontal;
    s.clipX = clip.x();
    s.clipY = clip.y();
    s.clipW = clip.width();
    s.clipH = clip.height();
    // Per-point pictures take their colours from the shading parameters, so the colour is left 0.
    s.colour = perPoint ? 0 : qint64(mPen.color().rgba());
    s.penWidth = pen.widthF();
    s.penStyle = pen.style();
    s.penCap = pen.capStyle();
    s.penJoin = pen.joinStyle();
    s.penCosmetic = pen.isCosmetic();
    s.fastPen = fastPen_;
    if (perPoint) {
        s.shaded = 1;
        s.rising = shading_.rising;
        s.falling = shading_.falling;
        s.maximal = shading_.maximal;
    }
    return s;
}

void FastTrace::drawPicture(QCPPainter *painter, const core::TracePicture &p)
{
    // Transparent where the trace is not, opaque where it is: drawn over the plot it leaves
    // exactly the pixels the trace's own drawing would.
    const QImage image(reinterpret_cast<const uchar *>(p.pixels.data()), p.width, p.height,
                       qsizetype(p.width) * 4, QImage::Format_ARGB32_Premultiplied);
    // The picture is placed at the clip origin it was made for. Its trace pixel count becomes the
    // draw statistic.
    painter->drawImage(QPoint(int(p.setup.clipX), int(p.setup.clipY)), image);
    lastPicturePixels_ = p.tracePixels;
    lastPicture_ = lastReduced_ = true;
}

core::PictureSetup FastTrace::nextSetup() const
{
    // The painter as drawDirect and draw() set it up, on a scratch device: the same setup.
    const int n = count();
    TraceMapping m;
    if (n == 0 || !mapping(m)) return {};
    // Only the clip, transform and antialiasing of the painter enter pictureSetup, so a 1×1 image
    // is enough to reproduce them.
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QCPPainter painter(&scratch);
    painter.setClipRect(clipRect().translated(0, -1));
    applyDefaultAntialiasingHint(&painter);
    if (fastPen_)
        painter.setAntialiasing(false);
    else
        applyDefaultAntialiasingHint(&painter);
    const bool perPoint = colorEachPoint_ && colors_ && colors_->size() >= size_t(n);
    return pictureSetup(&painter, m, perPoint);
}

bool FastTrace::addNextFootprint(Footprint &f) const
{
    // An empty trace changes nothing on screen. Without a picture whose setup matches the coming
    // paint, the footprint cannot be known, and false asks the caller to repaint the whole widget.
    if (count() == 0) return true;
    if (!picture_) return false;
    const core::PictureSetup next = nextSetup();
    if (!next.valid() || !(picture_->setup == next)) return false;
    for (int k = 0; k < picture_->outlineCount; ++k)
        f.addRect(picture_->outline[size_t(k)]);
    return true;
}

void FastTrace::addDrawnFootprint(Footprint &f) const
{
    // After a picture draw, the footprint is the picture's outline rectangles; after a raster
    // draw, the whole clip. After an early return, nothing is added.
    if (lastDrawnPicture_) {
        for (int k = 0; k < lastDrawnPicture_->outlineCount; ++k)
            f.addRect(lastDrawnPicture_->outline[size_t(k)]);
    } else if (lastClip_.isValid()) {
        f.addRect(lastClip_);
    }
}

void FastTrace::draw(QCPPainter *painter)
{
    // Statistics are reset first, so an early return leaves them saying nothing was drawn.
    lastDrawn_ = lastRuns_ = 0;
    lastPicturePixels_ = 0;
    lastReduced_ = lastPicture_ = false;
    lastDrawnPicture_ = nullptr;
    lastClip_ = QRect();
    const int n = count();
    TraceMapping m;
    if (n == 0 || !mapping(m)) return;

    if (fastPen_)
        painter->setAntialiasing(false);
    else
        applyDefaultAntialiasingHint(painter);
    painter->setBrush(Qt::NoBrush);

    const bool perPoint = colorEachPoint_ && colors_ && colors_->size() >= size_t(n);
    const core::PictureSetup setup = pictureSetup(painter, m, perPoint);
    // Only the widget's own paints publish, not image or printer renders, and only when the setup
    // changed since the last publish.
    if (publishesPicture_ && painter->device() == mParentPlot && !(setup == published_)) {
        core::PublishCurvePicture(setup);
        published_ = setup;
    }
    if (picture_ && setup.valid() && picture_->setup == setup) {
        drawPicture(painter, *picture_);
        lastDrawnPicture_ = picture_;
        return;
    }
    // Without clipping, a rectangle far larger than any screen stands for everything.
    lastClip_ = painter->hasClipping() ? painter->clipBoundingRect().toAlignedRect()
                                       : QRect(QPoint(-1000000, -1000000), QSize(2000000, 2000000));

    // The reduction draws the same picture only with the mapping it was made for.
    const qint32 *reduced = nullptr;
    // The reduction is used only with the exact column mapping it was made for; otherwise all
    // points are rasterized.
    if (reduced_ && reducedCount_ <= n && reducedFor_.valid() && reducedFor_ == keyMapping(m))
        reduced = reduced_;
    lastReduced_ = reduced != nullptr;
    if (perPoint) ensureColours();
    TraceRaster::Points p;
    p.keys = keys_->data();
    p.values = values_->data();
    p.n = n;
    p.reduced = reduced;
    p.reducedCount = reducedCount_;
    p.colors = perPoint ? colors_->data() : nullptr;
    p.colour = mPen.color();
    raster_.draw(painter, m, p, linePen(mPen.color()));
    lastDrawn_ = raster_.drawn;
    lastRuns_ = raster_.runs;
}

void FastTrace::drawLegendIcon(QCPPainter *painter, const QRectF &rect) const
{
    painter->setPen(linePen(mPen.color()));
    painter->drawLine(QLineF(rect.left(), rect.center().y(), rect.right(), rect.center().y()));
}

int FastTrace::nearestPoint(const QPoint &pixel, int *distance) const
{
    const int n = count();
    TraceMapping m;
    int best = -1;
    // Points 10000 pixels or more away are never chosen. Strict < keeps the lowest index among
    // equal distances, and no hit returns -1 with distance -1.
    long bestDistance = 10000;
    if (n > 0 && mapping(m)) {
        const double *keys = keys_->data();
        const double *values = values_->data();
        for (int k = 0; k < n; ++k) {
            bool ok;
            const QPoint p = TraceRaster::toPixel(m, keys[k], values[k], ok);
            if (!ok) continue;
            const double dx = double(p.x()) - pixel.x();
            const double dy = double(p.y()) - pixel.y();
            const long d = std::lround(std::sqrt(dx * dx + dy * dy));
            if (d < bestDistance) {
                bestDistance = d;
                best = k;
            }
        }
    }
    if (distance) *distance = best < 0 ? -1 : int(bestDistance);
    return best;
}

QPoint FastTrace::pixelOf(int index) const
{
    TraceMapping m;
    // An index out of range or an unusable mapping gives a null QPoint; a point that cannot be
    // mapped is returned without a check.
    if (index < 0 || index >= count() || !mapping(m)) return QPoint();
    bool ok;
    return TraceRaster::toPixel(m, keyAt(index), valueAt(index), ok);
}

double FastTrace::selectTest(const QPointF &, bool, QVariant *) const
{
    // Always -1: the trace never reports a hit, matching selectable being off.
    return -1;
}

QCPRange FastTrace::getKeyRange(bool &foundRange, QCP::SignDomain inSignDomain) const
{
    // Both ranges look only at the first count() entries, skipping values FiniteRange does not
    // accept.
    return FiniteRange(count(), inSignDomain, foundRange,
                       [this](int k) { return (*keys_)[size_t(k)]; });
}

QCPRange FastTrace::getValueRange(bool &foundRange, QCP::SignDomain inSignDomain,
                                  const QCPRange &) const
{
    return FiniteRange(count(), inSignDomain, foundRange,
                       [this](int k) { return (*values_)[size_t(k)]; });
}

} // namespace chart
