// The curve chart's widget paint. QCustomPlot blends every layer buffer, each a full-size
// image, over the widget at every paint; with a record at every plot step that was most of the
// paint. Here the background and the frame (axes, grid, labels: the buffer of the chart's own
// layers) are composed once per full replot into one opaque image that the paint copies, and
// a buffer whose layers show nothing (no reference set, no cursor mark) is left out. The series
// (trajectory, limit lines, characteristic curve) are drawn straight onto the widget: a new
// record costs its drawing and one copy of the frame, no clearing and blending of a buffer.
#include "chart/curvechart.h"

#include "chart/arraycurve.h"
#include "chart/fasttrace.h"

#include <QBackingStore>
#include <QPaintEvent>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace chart
{

// Where the series were drawn, per pixel row of the widget the leftmost and rightmost column
// (with the pens' margins), and into which backing store. A new record then only needs the
// frame again under the old series, not the whole widget: everywhere else the backing store
// still holds the frame.
struct CurveChart::SeriesFootprint {
    std::vector<int> left, right;
    const QPaintDevice *target = nullptr;
    QSize targetSize;
    QPoint offset;
    QSize widgetSize;
    bool valid = false;
    bool partial = false; // the last paint restored the frame under the old series only
    int margin = 0;       // the widest pen's reach around its line

    void reset(QSize size)
    {
        widgetSize = size;
        margin = 0;
        left.assign(size_t(std::max(0, size.height())), INT_MAX);
        right.assign(left.size(), INT_MIN);
    }
    void addRow(int y, int x0, int x1)
    {
        if (y < 0 || y >= int(left.size())) return;
        left[size_t(y)] = std::min(left[size_t(y)], std::max(x0, 0));
        right[size_t(y)] = std::max(right[size_t(y)], std::min(x1, widgetSize.width() - 1));
    }
    // The rows a segment crosses, each with the columns it crosses there; the pens' margin is
    // added for all series at once (dilate).
    void addSegment(QPointF p, QPointF q)
    {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || !std::isfinite(q.x()) ||
            !std::isfinite(q.y()))
            return;
        if (p.y() > q.y()) std::swap(p, q);
        const double h = double(left.size());
        const int y0 = int(std::floor(std::clamp(p.y(), -1.0, h)));
        const int y1 = int(std::ceil(std::clamp(q.y(), -1.0, h)));
        auto column = [](double x) { return int(std::clamp(x, -1.0e6, 1.0e6)); };
        if (y1 - y0 <= 1) { // most of a trace: neighbouring points
            const int x0 = column(std::floor(std::min(p.x(), q.x())));
            const int x1 = column(std::ceil(std::max(p.x(), q.x())));
            addRow(y0, x0, x1);
            addRow(y1, x0, x1);
            return;
        }
        const double dy = q.y() - p.y();
        for (int y = std::max(y0, 0); y <= std::min(y1, int(h) - 1); ++y) {
            const double ta = std::clamp((y - 1 - p.y()) / dy, 0.0, 1.0);
            const double tb = std::clamp((y + 1 - p.y()) / dy, 0.0, 1.0);
            const double xa = p.x() + ta * (q.x() - p.x());
            const double xb = p.x() + tb * (q.x() - p.x());
            addRow(y, column(std::floor(std::min(xa, xb))), column(std::ceil(std::max(xa, xb))));
        }
    }
    // `m` pixels around everything added.
    void dilate(int m)
    {
        const int h = int(left.size());
        std::vector<int> l(left.size(), INT_MAX), r(left.size(), INT_MIN);
        for (int y = 0; y < h; ++y) {
            if (left[size_t(y)] > right[size_t(y)]) continue;
            for (int d = std::max(0, y - m); d <= std::min(h - 1, y + m); ++d) {
                l[size_t(d)] = std::min(l[size_t(d)], std::max(0, left[size_t(y)] - m));
                r[size_t(d)] =
                    std::max(r[size_t(d)], std::min(widgetSize.width() - 1, right[size_t(y)] + m));
            }
        }
        left.swap(l);
        right.swap(r);
    }
    void addTrace(const FastTrace &t)
    {
        if (const core::TracePicture *p = t.lastPicture()) {
            for (int k = 0; k < p->rectCount; ++k) {
                const QRect &r = p->rects[size_t(k)];
                for (int y = r.top(); y <= r.bottom(); ++y)
                    addRow(y, r.left(), r.right());
            }
            return;
        }
        int n = 0, m = 1;
        const QPoint *px = t.lastPixels(n, m);
        margin = std::max(margin, m);
        if (n == 1) addSegment(px[0], px[0]);
        for (int k = 1; k < n; ++k)
            addSegment(px[k - 1], px[k]);
    }
    void addCurve(const ArrayCurve &c)
    {
        // Antialiased lines and round marks reach a little beyond the pen.
        margin = std::max(margin, int(std::ceil(std::max(c.pen().widthF(), 1.0) / 2)) +
                                      c.markSize() / 2 + 2);
        const int n = c.count();
        QPointF last;
        bool have = false;
        for (int k = 0; k < n; ++k) {
            const QPointF p = c.coordsToPixels(c.keyAt(k), c.valueAt(k));
            if (!std::isfinite(p.x()) || !std::isfinite(p.y())) continue;
            addSegment(have ? last : p, p);
            last = p;
            have = true;
        }
    }

    // A check that nothing else painted over the widget meanwhile (it was hidden, say): pixels
    // of a grid over the widget, away from the series, still show the frame.
    bool frameShown(const QPaintDevice *target, const QImage &frame) const
    {
        const auto *store = dynamic_cast<const QImage *>(target);
        if (!store || store->depth() != 32) return false;
        const int w = widgetSize.width(), h = widgetSize.height();
        for (int gy = 0; gy <= 4; ++gy)
            for (int gx = 0; gx <= 4; ++gx) {
                const int x = std::min(w - 1, gx * w / 4), y = std::min(h - 1, gy * h / 4);
                if (x >= left[size_t(y)] - 1 && x <= right[size_t(y)] + 1) continue;
                const QPoint at = offset + QPoint(x, y);
                if (!store->rect().contains(at)) return false;
                const QRgb shown =
                    reinterpret_cast<const QRgb *>(store->constScanLine(at.y()))[at.x()];
                const QRgb want = reinterpret_cast<const QRgb *>(frame.constScanLine(y))[x];
                if ((shown | 0xFF000000u) != (want | 0xFF000000u)) return false;
            }
        return true;
    }

    // The frame under the series, copied row by row straight into the backing store's image
    // (the one the painter paints into): a clipped drawImage costs as much as the whole frame.
    // False when the store is not a 32-bit image of the frame's pixel format.
    bool copyFrame(QPaintDevice *target, const QImage &frame) const
    {
        auto *store = dynamic_cast<QImage *>(target);
        if (!store || store->depth() != 32 || frame.depth() != 32 ||
            (store->format() != QImage::Format_RGB32 &&
             store->format() != QImage::Format_ARGB32_Premultiplied))
            return false;
        const int h = int(left.size());
        if (!store->rect().contains(QRect(offset, QSize(frame.width(), h)))) return false;
        for (int y = 0; y < h; ++y) {
            const int l = left[size_t(y)], r = right[size_t(y)];
            if (l > r) continue;
            // constScanLine: no detach of the image the painter is working on.
            auto *to = reinterpret_cast<QRgb *>(
                           const_cast<uchar *>(store->constScanLine(offset.y() + y))) +
                       offset.x();
            const auto *from = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
            std::memcpy(to + l, from + l, size_t(r - l + 1) * sizeof(QRgb));
        }
        return true;
    }

    // The rows as a region: one rectangle per run of rows with the same columns.
    QRegion region() const
    {
        QVector<QRect> rects;
        const int h = int(left.size());
        for (int y = 0; y < h;) {
            if (left[size_t(y)] > right[size_t(y)]) {
                ++y;
                continue;
            }
            int e = y + 1;
            while (e < h && left[size_t(e)] == left[size_t(y)] &&
                   right[size_t(e)] == right[size_t(y)])
                ++e;
            rects.append(QRect(QPoint(left[size_t(y)], y), QPoint(right[size_t(y)], e - 1)));
            y = e;
        }
        QRegion r;
        r.setRects(rects.constData(), int(rects.size()));
        return r;
    }
};

namespace
{

bool showsSomething(const QCPLayer *layer)
{
    if (!layer->visible()) return false;
    for (const QCPLayerable *child : layer->children())
        if (child->realVisibility()) return true;
    return false;
}

} // namespace

void CurveChart::paintEvent(QPaintEvent *event)
{
    // Which buffer each layer paints into, as QCustomPlot assigns them: the logical layers
    // share one, each buffered layer has its own, logical layers after it the next one.
    const int layers = layerCount();
    QVarLengthArray<bool, 8> used;
    int buffer = 0;
    used.append(false);
    bool frameOnly = true; // buffer 0 holds logical layers only
    for (int i = 0; i < layers; ++i) {
        const QCPLayer *l = layer(i);
        if (l->mode() == QCPLayer::lmBuffered) {
            if (buffer == 0 && i == 0) frameOnly = false;
            ++buffer;
            used.append(showsSomething(l));
            if (i + 1 < layers && layer(i + 1)->mode() == QCPLayer::lmLogical) {
                ++buffer;
                used.append(false);
            }
        } else {
            used[buffer] = used[buffer] || showsSomething(l);
        }
    }
    const qreal dpr = devicePixelRatioF();
    if (buffer + 1 != mPaintBuffers.size() || !frameOnly || dpr != 1.0) {
        QCustomPlot::paintEvent(event); // not laid out as expected: as QCustomPlot paints
        if (footprint_) footprint_->valid = false;
        return;
    }
    const bool frameChanged = frameDirty_ || frame_.size() != size();
    if (frameChanged) {
        if (frame_.size() != size()) frame_ = QImage(size(), QImage::Format_RGB32);
        frame_.fill(palette().window().color());
        QCPPainter p(&frame_);
        if (mBackgroundBrush.style() != Qt::NoBrush) p.fillRect(mViewport, mBackgroundBrush);
        drawBackground(&p);
        mPaintBuffers[0]->draw(&p);
        p.end();
        frameDirty_ = false;
    }
    QCPPainter painter(this);
    if (!painter.isActive()) return;
    const int seriesBuffer = bufferOf(seriesLayer_);
    const bool direct = seriesDirect();
    // Only the frame and the series show: a new record changes nothing else.
    bool framePlusSeries = direct;
    for (int b = 1; b < mPaintBuffers.size(); ++b)
        framePlusSeries = framePlusSeries && (b == seriesBuffer || !used[b]);
    // Painting into the window's backing store as the last paint did, which left the frame
    // everywhere but under the series: the frame is needed again only there.
    QBackingStore *store = backingStore();
    const QPaintDevice *target = store ? store->paintDevice() : nullptr;
    const bool intoStore =
        target && painter.paintEngine() && painter.paintEngine()->paintDevice() == target;
    const QPoint offset = mapTo(window(), QPoint());
    if (!footprint_) footprint_ = std::make_shared<SeriesFootprint>();
    SeriesFootprint &f = *footprint_;
    const bool partial = intoStore && f.valid && !frameChanged && framePlusSeries &&
                         f.target == target && f.targetSize == store->size() &&
                         f.offset == offset && f.widgetSize == size() &&
                         event->region() == QRegion(rect()) && f.frameShown(target, frame_);
    if (partial && !f.copyFrame(const_cast<QPaintDevice *>(target), frame_)) {
        painter.setClipRegion(f.region());
        painter.drawImage(0, 0, frame_);
    }
    painter.setClipRegion(event->region());
    if (!partial) painter.drawImage(0, 0, frame_);
    if (intoStore) f.reset(size());
    for (int b = 1; b < mPaintBuffers.size(); ++b) {
        if (b == seriesBuffer && direct) {
            if (seriesLayer_->visible())
                for (QCPLayerable *child : seriesLayer_->children())
                    if (child->realVisibility()) {
                        if (auto *t = qobject_cast<FastTrace *>(child)) {
                            t->drawDirect(&painter);
                            if (intoStore) f.addTrace(*t);
                        } else if (auto *c = qobject_cast<ArrayCurve *>(child)) {
                            c->drawDirect(&painter);
                            if (intoStore) f.addCurve(*c);
                        }
                    }
        } else if (used[b]) {
            mPaintBuffers[b]->draw(&painter);
        }
    }
    if (intoStore) {
        f.dilate(f.margin);
        f.target = target;
        f.targetSize = store->size();
        f.offset = offset;
        // A paint of part of the widget leaves older series elsewhere: the next paint is whole.
        f.valid = framePlusSeries && event->region() == QRegion(rect());
        f.partial = partial;
    }
}

bool CurveChart::lastPaintRestoredSeriesOnly() const
{
    return footprint_ && footprint_->partial;
}

int CurveChart::bufferOf(const QCPLayer *target) const
{
    int buffer = 0;
    const int layers = layerCount();
    for (int i = 0; i < layers; ++i) {
        const QCPLayer *l = layer(i);
        if (l->mode() == QCPLayer::lmBuffered) {
            ++buffer;
            if (l == target) return buffer;
            if (i + 1 < layers && layer(i + 1)->mode() == QCPLayer::lmLogical) ++buffer;
        } else if (l == target) {
            return buffer;
        }
    }
    return -1;
}

bool CurveChart::seriesDirect() const
{
    // Only the series this chart knows how to draw directly.
    for (QCPLayerable *child : seriesLayer_->children())
        if (!qobject_cast<FastTrace *>(child) && !qobject_cast<ArrayCurve *>(child)) return false;
    return seriesLayer_->mode() == QCPLayer::lmBuffered;
}

} // namespace chart
