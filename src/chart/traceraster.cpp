#include "chart/traceraster.h"

#include "chart/inicolor.h"
#include "core/samples.h"

#include <algorithm>
#include <cmath>

namespace chart
{

namespace
{

// Far outside any widget, yet well inside what the rasteriser's fixed point can hold.
constexpr double PixelLimit = 4.0e6;

int roundPixel(double v)
{
    return int(std::floor(std::clamp(v, -PixelLimit, PixelLimit) + 0.5));
}

} // namespace

QPoint TraceRaster::toPixel(const TraceMapping &m, double key, double value, bool &ok)
{
    const double kp = m.k0 + (m.keyHorizontal ? m.kx : m.ky) * key;
    const double vp = m.v0 + (m.keyHorizontal ? m.vy : m.vx) * value;
    ok = std::isfinite(kp) && std::isfinite(vp);
    if (!ok) return QPoint();
    return m.keyHorizontal ? QPoint(roundPixel(kp), roundPixel(vp))
                           : QPoint(roundPixel(vp), roundPixel(kp));
}

void TraceRaster::draw(QCPPainter *painter, const TraceMapping &m, const Points &p, const QPen &pen)
{
    drawn = runs = 0;
    const int n = p.n;
    const int visit = p.reduced ? p.reducedCount : n;
    if (pixels_.size() < size_t(n)) {
        const size_t room = std::max<size_t>(size_t(n), size_t(core::MaxRecordLength));
        pixels_.resize(room);
        source_.resize(room);
    }
    QPoint *px = pixels_.data();
    int *src = source_.data();
    int kept = 0;
    for (int q = 0; q < visit; ++q) {
        const int k = p.reduced ? p.reduced[q] : q;
        if (k < 0 || k >= n) continue;
        bool ok;
        const QPoint pt = toPixel(m, p.keys[k], p.values[k], ok);
        if (!ok || (kept > 0 && pt == px[kept - 1])) continue;
        px[kept] = pt;
        src[kept] = k;
        ++kept;
    }
    drawn = kept;
    if (kept == 0) return;

    if (!p.colors || kept == 1) {
        QPen one = pen;
        one.setColor(p.colors ? IniColor(p.colors[src[0]]) : p.colour);
        painter->setPen(one);
        if (kept == 1)
            painter->drawPoint(px[0]);
        else
            painter->drawPolyline(px, kept);
        runs = 1;
        return;
    }

    // The segment ending at a point takes that point's colour. Segments of equal colour that
    // follow each other form a run; long runs are drawn as one polyline each. A shaded trace
    // changes its grey almost from point to point, and one call per short run would cost
    // more than the drawing itself: then all segments of one colour go out in one drawLines
    // call, darkest colour first.
    const quint32 *colors = p.colors;
    int count = 1;
    for (int j = 2; j < kept; ++j)
        count += colors[src[j]] != colors[src[j - 1]];
    const int segments = kept - 1;
    if (segments < MinSegmentsPerRun * count && drawColourBuckets(painter, colors, kept, pen))
        return;
    drawColourRuns(painter, colors, kept, pen);
}

void TraceRaster::drawColourRuns(QCPPainter *painter, const quint32 *colors, int kept, QPen pen)
{
    const QPoint *px = pixels_.data();
    const int *src = source_.data();
    int runStart = 1;
    quint32 runColor = colors[src[1]];
    for (int j = 2; j <= kept; ++j) {
        const bool end = j == kept;
        const quint32 c = end ? 0 : colors[src[j]];
        if (!end && c == runColor) continue;
        pen.setColor(IniColor(runColor));
        painter->setPen(pen);
        painter->drawPolyline(px + runStart - 1, j - runStart + 1);
        ++runs;
        runStart = j;
        runColor = c;
    }
}

bool TraceRaster::drawColourBuckets(QCPPainter *painter, const quint32 *colors, int kept, QPen pen)
{
    if (buckets_.table.empty()) {
        buckets_.table.assign(BucketTableSize, -1);
        buckets_.color.resize(MaxColourBuckets);
        buckets_.count.resize(MaxColourBuckets);
        buckets_.start.resize(MaxColourBuckets + 1);
        buckets_.order.resize(MaxColourBuckets);
    }
    if (buckets_.of.size() < size_t(kept)) {
        buckets_.of.resize(pixels_.size());
        buckets_.lines.resize(pixels_.size());
    }
    const QPoint *px = pixels_.data();
    const int *src = source_.data();
    std::fill(buckets_.table.begin(), buckets_.table.end(), -1);
    int used = 0;
    for (int j = 1; j < kept; ++j) {
        const quint32 c = colors[src[j]];
        size_t h = (c * 2654435761u) >> (32 - BucketTableBits);
        while (buckets_.table[h] >= 0 && buckets_.color[size_t(buckets_.table[h])] != c)
            h = (h + 1) & (BucketTableSize - 1);
        int id = buckets_.table[h];
        if (id < 0) {
            if (used == MaxColourBuckets)
                return false; // far more colours than shading makes: runs will do
            id = used++;
            buckets_.table[h] = id;
            buckets_.color[size_t(id)] = c;
            buckets_.count[size_t(id)] = 0;
        }
        buckets_.of[size_t(j)] = id;
        ++buckets_.count[size_t(id)];
    }
    buckets_.start[0] = 0;
    for (int id = 0; id < used; ++id)
        buckets_.start[size_t(id) + 1] = buckets_.start[size_t(id)] + buckets_.count[size_t(id)];
    // `count` becomes the fill position of each bucket.
    for (int id = 0; id < used; ++id)
        buckets_.count[size_t(id)] = buckets_.start[size_t(id)];
    QLine *lines = buckets_.lines.data();
    for (int j = 1; j < kept; ++j)
        lines[buckets_.count[size_t(buckets_.of[size_t(j)])]++] = QLine(px[j - 1], px[j]);

    // Colours darkest first, so the brightest (where the trace dwelt) lie on top: an order
    // of the colours alone, the same whichever points of a column are drawn.
    int *order = buckets_.order.data();
    for (int id = 0; id < used; ++id)
        order[id] = id;
    auto brightness = [this](int id) {
        const quint32 c = buckets_.color[size_t(id)];
        return (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF);
    };
    std::sort(order, order + used, [&](int a, int b) {
        const quint32 ba = brightness(a), bb = brightness(b);
        return ba != bb ? ba < bb : buckets_.color[size_t(a)] < buckets_.color[size_t(b)];
    });
    for (int o = 0; o < used; ++o) {
        const int id = order[o];
        pen.setColor(IniColor(buckets_.color[size_t(id)]));
        painter->setPen(pen);
        const int first = buckets_.start[size_t(id)];
        painter->drawLines(lines + first, buckets_.start[size_t(id) + 1] - first);
    }
    runs = used;
    return true;
}

} // namespace chart
