// The trace's picture, drawn on the reducer's thread (core/screenreduction.h): the record's
// points go through the same TraceRaster as on the widget, with the same pen, into a
// transparent image of the trace's clip rectangle, kept as it is with an outline of where the
// trace lies. The widget then copies that image over the plot instead of drawing tens of
// thousands of segments, and no colour of the record is computed on the UI thread.
#include "chart/fasttrace.h"
#include "chart/shading.h"

#include <QImage>
#include <algorithm>
#include <cstring>

namespace chart
{

namespace
{

// The outline's rows per rectangle: the chart repaints in bands of this height.
constexpr int OutlineRows = Footprint::BandHeight;
// Each ring slot keeps a picture of the plot's size, four bytes a pixel: a plot larger than
// 2560 x 1600 (16 MB a slot) draws its points instead.
constexpr qint64 MaxPicturePixels = 2560 * 1600;

struct PictureScratch {
    TraceRaster raster;
    std::vector<quint32> colours;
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

// Checks that every pixel is either empty or opaque (the widget could not be given a
// translucent one as it would have drawn it) and outlines the trace: for each band of
// OutlineRows widget rows the columns from its first to its last pixel.
bool outline(core::TracePicture &out, QPoint origin)
{
    const int w = out.width;
    out.outlineCount = 0;
    out.tracePixels = 0;
    int bandLeft = w, bandRight = -1;
    int bandTop = 0;
    auto closeBand = [&](int lastRow) {
        if (bandRight >= bandLeft) {
            if (out.outline.size() <= size_t(out.outlineCount))
                out.outline.resize(size_t(out.outlineCount) + 64);
            out.outline[size_t(out.outlineCount++)] =
                QRect(origin.x() + bandLeft, origin.y() + bandTop, bandRight - bandLeft + 1,
                      lastRow - bandTop + 1);
        }
        bandLeft = w;
        bandRight = -1;
    };
    for (int y = 0; y < out.height; ++y) {
        if ((origin.y() + y) % OutlineRows == 0 && y > 0) {
            closeBand(y - 1);
            bandTop = y;
        }
        const quint32 *line = out.pixels.data() + size_t(y) * size_t(w);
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
            if (c != 0) {
                if ((c >> 24) != 0xFF) return false;
                bandLeft = std::min(bandLeft, x);
                bandRight = std::max(bandRight, x);
                ++out.tracePixels;
            }
            ++x;
        }
    }
    closeBand(out.height - 1);
    return true;
}

} // namespace

bool FastTrace::makePicture(const core::TSample &s, const core::PictureSetup &setup,
                            core::TracePicture &out)
{
    thread_local PictureScratch scratch;
    if (!setup.valid() || setup.clipW * setup.clipH > MaxPicturePixels) return false;
    const int n = int(std::clamp<qsizetype>(
        s.RecordLength, 0, qsizetype(std::min({s.U.size(), s.I.size(), s.Steps.size()}))));
    out.width = int(setup.clipW);
    out.height = int(setup.clipH);
    const size_t pixels = size_t(out.width) * size_t(out.height);
    if (out.pixels.size() < pixels) out.pixels.resize(pixels);
    std::memset(out.pixels.data(), 0, pixels * sizeof(quint32));
    QImage image(reinterpret_cast<uchar *>(out.pixels.data()), out.width, out.height,
                 qsizetype(out.width) * 4, QImage::Format_ARGB32_Premultiplied);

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
    const QRect clip(int(setup.clipX), int(setup.clipY), out.width, out.height);
    {
        QCPPainter painter(&image);
        painter.translate(-clip.x(), -clip.y());
        painter.setClipRect(clip);
        painter.setAntialiasing(false);
        painter.setBrush(Qt::NoBrush);
        scratch.raster.draw(&painter, m, p, pictureLinePen(setup));
    }
    return outline(out, clip.topLeft());
}

} // namespace chart
