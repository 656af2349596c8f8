#pragma once
// Drawing a trace's points: a pixel mapping of the axes and the raster that maps the points to
// whole pixels and draws them as polylines in one colour or by colour.
#include <QColor>
#include <QLine>
#include <QPen>
#include <QPoint>
#include <qcustomplot.h>
#include <vector>

namespace chart
{

// A key and value axis' pixel mapping: pixel x = k0 + kx * key (or y for a vertical key axis).
struct TraceMapping {
    double kx = 0, ky = 0, k0 = 0;
    double vx = 0, vy = 0, v0 = 0;
    bool keyHorizontal = true;
};

// How a trace's points are drawn: mapped to whole pixels, consecutive points on the same pixel
// dropped, one polyline in one colour or, with a colour per point, runs or colour sets. The
// trace draws with it on the UI thread and the reducer's thread draws the trace's picture with
// its own. Buffers grow only when a longer record arrives.
class TraceRaster
{
public:
    struct Points {
        const double *keys = nullptr, *values = nullptr;
        int n = 0;
        const qint32 *reduced = nullptr; // indexes to visit; null: every point
        int reducedCount = 0;
        const quint32 *colors = nullptr; // per point (red + 256 green + 65536 blue); null: one
        QColor colour;                   // the one colour
    };
    // `pen` gives the style; its colour is replaced. Antialiasing is the painter's.
    void draw(QCPPainter *painter, const TraceMapping &m, const Points &p, const QPen &pen);
    static QPoint toPixel(const TraceMapping &m, double key, double value, bool &ok);

    int drawn = 0, runs = 0;
    const QPoint *pixels() const { return pixels_.data(); }

private:
    void drawColourRuns(QCPPainter *painter, const quint32 *colors, int kept, QPen pen);
    bool drawColourBuckets(QCPPainter *painter, const quint32 *colors, int kept, QPen pen);

    // Runs shorter than this on average are drawn by colour rather than one by one.
    static constexpr int MinSegmentsPerRun = 8;
    static constexpr int MaxColourBuckets = 1024;
    static constexpr int BucketTableBits = 12;
    static constexpr int BucketTableSize = 1 << BucketTableBits;

    std::vector<QPoint> pixels_;
    std::vector<int> source_;
    struct Buckets {
        std::vector<int> table; // colour hash -> bucket
        std::vector<quint32> color;
        std::vector<int> count, start, of, order;
        std::vector<QLine> lines;
    } buckets_;
};

} // namespace chart
