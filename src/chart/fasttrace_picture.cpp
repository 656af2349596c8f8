// The trace's picture, drawn on the reducer's thread (core/screenreduction.h): the record's
// points go through the same TraceRaster as on the widget, with the same pen, into a
// transparent image of the trace's clip rectangle; what is left on it is read back as runs of
// one colour along each pixel row. The widget then fills a few thousand rectangles instead of
// drawing tens of thousands of segments, and no colour of the record is computed on the UI
// thread.
#include "chart/fasttrace.h"
#include "chart/shading.h"

#include <QImage>
#include <algorithm>
#include <cstring>

namespace chart
{

namespace
{

// More would cost the widget more than drawing the points.
constexpr int MaxPictureRects = 1 << 17;

struct Span {
    quint32 colour;
    QRect rect;
};

struct PictureScratch {
    TraceRaster raster;
    QImage image;
    std::vector<quint32> colours;
    std::vector<Span> spans;
};

QPen pictureLinePen(const core::PictureSetup &setup)
{
    if (setup.fastPen) {
        QPen p(Qt::black, 0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        p.setCosmetic(true);
        return p;
    }
    QPen p(QBrush(Qt::black), setup.penWidth, Qt::PenStyle(setup.penStyle),
           Qt::PenCapStyle(setup.penCap), Qt::PenJoinStyle(setup.penJoin));
    p.setCosmetic(setup.penCosmetic != 0);
    return p;
}

// Runs of equal colour along each row of `image`, placed at `origin`; false when a pixel is
// not opaque (the widget could not be given it as a fill) or there are too many.
bool readRuns(const QImage &image, QPoint origin, std::vector<Span> &spans)
{
    spans.clear();
    const int w = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const quint32 *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        int x = 0;
        while (x < w) {
            // Most of the plot is empty: four pixels at a time.
            quint64 pair[2];
            while (x + 4 <= w) {
                std::memcpy(pair, line + x, sizeof pair);
                if ((pair[0] | pair[1]) != 0) break;
                x += 4;
            }
            if (x >= w) break;
            const quint32 c = line[x];
            if (c == 0) {
                ++x;
                continue;
            }
            if ((c >> 24) != 0xFF) return false;
            int e = x + 1;
            while (e < w && line[e] == c)
                ++e;
            spans.push_back({c, QRect(origin.x() + x, origin.y() + y, e - x, 1)});
            if (spans.size() > size_t(MaxPictureRects)) return false;
            x = e;
        }
    }
    return true;
}

} // namespace

bool FastTrace::makePicture(const core::TSample &s, const core::PictureSetup &setup,
                            core::TracePicture &out)
{
    thread_local PictureScratch scratch;
    if (!setup.valid() || setup.clipW > 8192 || setup.clipH > 8192) return false;
    const int n = int(std::clamp<qsizetype>(
        s.RecordLength, 0, qsizetype(std::min({s.U.size(), s.I.size(), s.Steps.size()}))));
    const QSize size(int(setup.clipW), int(setup.clipH));
    if (scratch.image.size() != size)
        scratch.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    scratch.image.fill(0);

    TraceRaster::Points p;
    p.keys = s.U.data();
    p.values = s.I.data();
    p.n = n;
    p.colour = QColor::fromRgba(quint32(setup.colour));
    if (setup.shaded) {
        if (scratch.colours.size() < size_t(n)) scratch.colours.resize(size_t(n));
        ShadeInto(s, qint32(setup.rising), qint32(setup.falling), qint32(setup.maximal),
                  scratch.colours.data(), n);
        p.colors = scratch.colours.data();
    }
    TraceMapping m;
    m.keyHorizontal = setup.keyHorizontal != 0;
    m.k0 = setup.k0;
    m.v0 = setup.v0;
    (m.keyHorizontal ? m.kx : m.ky) = setup.kx;
    (m.keyHorizontal ? m.vy : m.vx) = setup.vy;
    const QRect clip(int(setup.clipX), int(setup.clipY), size.width(), size.height());
    {
        QCPPainter painter(&scratch.image);
        painter.translate(-clip.x(), -clip.y());
        painter.setClipRect(clip);
        painter.setAntialiasing(false);
        painter.setBrush(Qt::NoBrush);
        scratch.raster.draw(&painter, m, p, pictureLinePen(setup));
    }
    if (!readRuns(scratch.image, clip.topLeft(), scratch.spans)) return false;

    std::sort(scratch.spans.begin(), scratch.spans.end(),
              [](const Span &a, const Span &b) { return a.colour < b.colour; });
    const size_t count = scratch.spans.size();
    if (out.rects.size() < count) out.rects.resize(std::max(count, size_t(4096)));
    int runs = 0;
    for (size_t k = 0; k < count; ++k)
        runs += k == 0 || scratch.spans[k].colour != scratch.spans[k - 1].colour;
    if (out.colour.size() < size_t(runs)) out.colour.resize(size_t(runs));
    if (out.runStart.size() < size_t(runs) + 1) out.runStart.resize(size_t(runs) + 1);
    int r = -1;
    for (size_t k = 0; k < count; ++k) {
        const Span &sp = scratch.spans[k];
        if (k == 0 || sp.colour != scratch.spans[k - 1].colour) {
            ++r;
            out.colour[size_t(r)] = sp.colour;
            out.runStart[size_t(r)] = int(k);
        }
        out.rects[k] = sp.rect;
    }
    out.runStart[size_t(runs)] = int(count);
    out.rectCount = int(count);
    out.runCount = runs;
    return true;
}

} // namespace chart
