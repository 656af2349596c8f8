#pragma once
// The characteristic curve kept as a picture between records. Each segment between two
// consecutive points is a line of whole pixels, both ends included, whose pixels depend on its
// two points only; the picture holds the pen's colour wherever at least one segment (or point
// mark) lies, counted per pixel. So new points draw only their own segments, the oldest points
// dropped from the front of a full curve take only theirs away, and the picture is at every
// moment the one drawing the whole curve gives. A whole redraw only when the pixels of the
// points no longer continue the kept ones (zoom, resize, a cleared or replaced curve) or the
// look changes.
#include "chart/footprint.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <vector>

namespace chart
{

class CurvePicture
{
public:
    struct Look {
        QRect clip;         // the plot, in widget pixels; nothing outside it is drawn
        quint32 colour = 0; // opaque ARGB
        bool lines = true;  // segments between consecutive points
        bool dots = false;  // a pixel at each point
        bool operator==(const Look &) const = default;
    };

    // Brings the picture to the polyline px[0 .. n) drawn with `look`; where the picture
    // changed goes into `changed` (bounds: the widget).
    void follow(const Look &look, const QPoint *px, int n, Footprint &changed);
    // The same when the caller knows that px continues the kept points after their first
    // `dropped` (a full curve moving on, a growing one with dropped 0): nothing is compared.
    // False, with nothing done, when the picture cannot follow so (not drawn yet, another look,
    // fewer points than that).
    bool followDropped(const Look &look, const QPoint *px, int n, int dropped, Footprint &changed);
    // Forgets the picture: the next follow draws it whole.
    void drop();

    const QImage &image() const { return image_; }
    const Look &look() const { return look_; }
    // The part of the image that can hold curve pixels (image coordinates).
    QRect content() const { return content_; }
    // What the last follow did: segments and marks drawn or taken away, and whether it drew
    // the whole curve afresh.
    int lastElements() const { return lastElements_; }
    bool lastWhole() const { return lastWhole_; }

private:
    // Adds (+1) or takes away (-1) the segment from px[k] to px[k + 1] and/or the mark at px[k].
    void segment(QPoint a, QPoint b, int delta, Footprint &changed);
    void point(QPoint a, int delta, Footprint &changed);
    void touch(int x, int y, int delta);
    void whole(const QPoint *px, int n, Footprint &changed);
    // The elements that join px[from] .. px[to - 1] (segments from..to-2, marks from..to-1).
    void addRange(const QPoint *px, int from, int to, int delta, Footprint &changed);
    // How many points the curve dropped from its front when px continues the kept points
    // after them; -1 when it does not.
    int droppedFront(const QPoint *px, int n) const;
    // Takes away the first `dropped` kept points' elements and draws those of px[stay .. n).
    void moveOn(const QPoint *px, int n, int dropped, Footprint &changed);

    Look look_;
    bool valid_ = false;
    QImage image_;               // premultiplied ARGB, the clip's size
    std::vector<quint16> count_; // elements over each pixel of the clip
    std::vector<QPoint> kept_;   // the points the picture holds
    // While the picture follows point by point: receives the pixels that turned on or off
    // (most of a new segment lies on pixels the curve covers already).
    Footprint *flips_ = nullptr;
    QRect content_;
    int lastElements_ = 0;
    bool lastWhole_ = false;
};

} // namespace chart
