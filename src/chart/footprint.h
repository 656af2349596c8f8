#pragma once
// Where a series lies on the widget: for each band of a few pixel rows, the columns it
// touches. A coarse outline, cheap enough to keep for every record, from which the chart
// repaints only the part of the widget where the old and the new series lie.
#include <QPointF>
#include <QRect>
#include <QRegion>
#include <vector>

namespace chart
{

class Footprint
{
public:
    static constexpr int BandHeight = 8;

    // Empty, and nothing outside `bounds` (the series' clip) is ever taken in.
    void reset(const QRect &bounds);
    const QRect &bounds() const { return bounds_; }
    bool isEmpty() const;

    void addRect(const QRect &r);
    // The line from a to b with `margin` pixels on every side (pen width, marks, rounding).
    void addLine(QPointF a, QPointF b, double margin);
    void addPolyline(const QPointF *points, int n, double margin);
    void addAll() { addRect(bounds_); }
    void unite(const Footprint &other); // other's bounds must be the same

    bool operator==(const Footprint &) const = default;

    // One rectangle per touched band, from the band's first to its last touched column.
    QRegion region() const;

private:
    void touch(int band, int x0, int x1); // columns [x0, x1)
    QRect bounds_;
    std::vector<int> left_, right_; // per band; left_ >= right_: untouched
};

} // namespace chart
