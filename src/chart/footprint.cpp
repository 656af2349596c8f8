/*
 * Keeps a coarse outline of where a series lies, one column span per band of BandHeight rows
 * inside the bounds. reset sets the bounds and clears every band, and addRect, addLine and
 * addPolyline widen the spans of the bands they cross. unite merges two outlines, and region turns
 * the spans into rectangles for a partial repaint. Nothing is ever recorded outside the bounds.
 */
#include "chart/footprint.h"

#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <limits>

namespace chart
{

namespace
{

// A band whose left is Untouched and whose right is the smallest int has left >= right, which
// marks it untouched.
constexpr int Untouched = std::numeric_limits<int>::max();

} // namespace

void Footprint::reset(const QRect &bounds)
{
    bounds_ = bounds.isValid() ? bounds : QRect();
    const size_t bands =
        bounds_.isValid() ? size_t((bounds_.height() + BandHeight - 1) / BandHeight) : 0;
    left_.assign(bands, Untouched);
    right_.assign(bands, std::numeric_limits<int>::min());
}

bool Footprint::isEmpty() const
{
    for (size_t b = 0; b < left_.size(); ++b)
        if (left_[b] < right_[b]) return false;
    return true;
}

void Footprint::touch(int band, int x0, int x1)
{
    // Columns are half-open, [x0, x1), and are clamped to the bounds; a span that clamps to
    // nothing changes no band.
    x0 = std::max(x0, bounds_.left());
    x1 = std::min(x1, bounds_.left() + bounds_.width());
    if (x0 >= x1) return;
    left_[size_t(band)] = std::min(left_[size_t(band)], x0);
    right_[size_t(band)] = std::max(right_[size_t(band)], x1);
}

void Footprint::addRect(const QRect &r)
{
    const QRect c = r.intersected(bounds_);
    if (c.isEmpty()) return;
    // For example, with a top of 10, row 25 falls into band (25 - 10) / 8 = 1.
    const int first = (c.top() - bounds_.top()) / BandHeight;
    const int last = (c.bottom() - bounds_.top()) / BandHeight;
    for (int b = first; b <= last; ++b)
        touch(b, c.left(), c.left() + c.width());
}

void Footprint::addLine(QPointF a, QPointF b, double margin)
{
    // Without bands (invalid bounds, or no reset yet) nothing can be recorded.
    if (left_.empty()) return;
    if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) ||
        !std::isfinite(b.y())) {
        addAll(); // nothing known about where it lies
        return;
    }
    margin = std::max(margin, 0.0);
    const double top = bounds_.top(), bottom = bounds_.top() + bounds_.height();
    // The line's rows are widened by the margin and then cut to the bounds; a line wholly above or
    // below them adds nothing.
    const double y0 = std::max(std::min(a.y(), b.y()) - margin, top);
    const double y1 = std::min(std::max(a.y(), b.y()) + margin, bottom);
    if (y0 >= y1) return;
    const int first = int((y0 - top) / BandHeight);
    // y1 can equal the bottom, which gives one band past the last when the height is a multiple of
    // eight, so the index is capped.
    const int last = std::min(int((y1 - top) / BandHeight), int(left_.size()) - 1);
    const double dy = b.y() - a.y();
    for (int band = first; band <= last; ++band) {
        // The part of the line whose (widened) rows fall into this band.
        double xl = std::min(a.x(), b.x()), xr = std::max(a.x(), b.x());
        // A horizontal line keeps its whole column span in every band it touches.
        if (std::abs(dy) > 1e-9) {
            const double bandTop = top + band * BandHeight - margin;
            const double bandBottom = top + (band + 1) * BandHeight + margin;
            // The parameters where the line meets the band's widened top and bottom, kept within
            // the segment. With a = (0,0), b = (80,16), top 0 and no margin, band 0 gets x 0 to 40
            // and band 1 gets x 40 to 80.
            const double t0 = std::clamp((bandTop - a.y()) / dy, 0.0, 1.0);
            const double t1 = std::clamp((bandBottom - a.y()) / dy, 0.0, 1.0);
            const double x0 = a.x() + t0 * (b.x() - a.x());
            const double x1 = a.x() + t1 * (b.x() - a.x());
            xl = std::min(x0, x1);
            xr = std::max(x0, x1);
        }
        // The +1 makes the half-open span include the pixel at xr itself.
        const double l = std::floor(xl - margin), r = std::ceil(xr + margin) + 1;
        if (r <= bounds_.left() || l >= bounds_.left() + bounds_.width()) continue;
        touch(band, int(std::max(l, double(bounds_.left()))),
              int(std::min(r, double(bounds_.left() + bounds_.width()))));
    }
}

void Footprint::addPolyline(const QPointF *points, int n, double margin)
{
    // A single point still marks its pixel, as a line of zero length.
    if (n == 1) addLine(points[0], points[0], margin);
    for (int k = 1; k < n; ++k)
        addLine(points[k - 1], points[k], margin);
}

void Footprint::unite(const Footprint &other)
{
    // With other bounds the bands do not line up, so the result covers all of the union of both
    // bounds.
    if (other.bounds_ != bounds_) {
        // Another layout: all of both.
        const QRect all = bounds_.united(other.bounds_);
        reset(all);
        addAll();
        return;
    }
    for (size_t b = 0; b < left_.size(); ++b) {
        left_[b] = std::min(left_[b], other.left_[b]);
        right_[b] = std::max(right_[b], other.right_[b]);
    }
}

QRegion Footprint::region() const
{
    // Bands in rising order, one rectangle each: a banded region as QRegion keeps it.
    QVarLengthArray<QRect, 128> rects;
    const int bottom = bounds_.top() + bounds_.height();
    for (size_t b = 0; b < left_.size(); ++b) {
        if (left_[b] >= right_[b]) continue;
        const int y = bounds_.top() + int(b) * BandHeight;
        // The last band is cut at the bottom of the bounds.
        const QRect r(left_[b], y, right_[b] - left_[b], std::min(BandHeight, bottom - y));
        // Neighbouring bands over the same columns make one rectangle.
        if (!rects.isEmpty() && rects.back().left() == r.left() &&
            rects.back().right() == r.right() && rects.back().bottom() + 1 == r.top())
            rects.back().setBottom(r.bottom());
        else
            rects.append(r);
    }
    QRegion region;
    region.setRects(rects.constData(), int(rects.size()));
    return region;
}

} // namespace chart
