#include "chart/curvepicture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace chart
{

namespace
{

// round(num / den) with halves rounded up, den != 0; exact in integers, so a segment's pixels
// are the same whenever it is drawn or taken away.
qint64 roundDiv(qint64 num, qint64 den)
{
    if (den < 0) {
        num = -num;
        den = -den;
    }
    const qint64 a = 2 * num + den, b = 2 * den;
    qint64 q = a / b;
    if (a % b != 0 && a < 0) --q;
    return q;
}

// A front that moved by more than this many candidates is drawn whole (a curve whose points
// all fall on few pixels would otherwise be compared over and over).
constexpr int MaxFrontCandidates = 32;

} // namespace

void CurvePicture::drop()
{
    valid_ = false;
}

void CurvePicture::touch(int x, int y, int delta)
{
    const size_t at =
        size_t(y - look_.clip.y()) * size_t(look_.clip.width()) + size_t(x - look_.clip.x());
    quint16 &c = count_[at];
    quint32 *pixel =
        reinterpret_cast<quint32 *>(image_.scanLine(y - look_.clip.y())) + (x - look_.clip.x());
    if (delta > 0) {
        if (c == 0) {
            *pixel = look_.colour;
            if (flips_) flips_->addRect(QRect(x, y, 1, 1));
        }
        if (c < 0xFFFF) ++c;
    } else if (c > 0) {
        if (--c == 0) {
            *pixel = 0;
            if (flips_) flips_->addRect(QRect(x, y, 1, 1));
        }
    }
}

void CurvePicture::point(QPoint a, int delta, Footprint &changed)
{
    if (!look_.clip.contains(a)) return;
    touch(a.x(), a.y(), delta);
    const QRect r(a, QSize(1, 1));
    if (!flips_) changed.addRect(r);
    content_ |= r.translated(-look_.clip.topLeft());
}

void CurvePicture::segment(QPoint a, QPoint b, int delta, Footprint &changed)
{
    if (a == b) {
        point(a, delta, changed);
        return;
    }
    const QRect box = QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                            QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())))
                          .intersected(look_.clip);
    if (box.isEmpty()) return;
    // Band by band along the line: a long diagonal repaints no more than it covers.
    if (!flips_) changed.addLine(QPointF(a), QPointF(b), 1);
    content_ |= box.translated(-look_.clip.topLeft());
    const qint64 dx = qint64(b.x()) - a.x(), dy = qint64(b.y()) - a.y();
    if (std::llabs(dx) >= std::llabs(dy)) {
        // One pixel per column, the row rounded from the exact line.
        for (int x = box.left(); x <= box.right(); ++x) {
            const qint64 y = a.y() + roundDiv((qint64(x) - a.x()) * dy, dx);
            if (y >= box.top() && y <= box.bottom()) touch(x, int(y), delta);
        }
    } else {
        for (int y = box.top(); y <= box.bottom(); ++y) {
            const qint64 x = a.x() + roundDiv((qint64(y) - a.y()) * dx, dy);
            if (x >= box.left() && x <= box.right()) touch(int(x), y, delta);
        }
    }
}

void CurvePicture::addRange(const QPoint *px, int from, int to, int delta, Footprint &changed)
{
    // Segments whose end lies in [from, to), marks at [from, to).
    if (look_.lines)
        for (int k = std::max(1, from); k < to; ++k)
            segment(px[k - 1], px[k], delta, changed);
    if (look_.dots)
        for (int k = from; k < to; ++k)
            point(px[k], delta, changed);
    lastElements_ += std::max(0, to - from);
}

int CurvePicture::droppedFront(const QPoint *px, int n) const
{
    const int k = int(kept_.size());
    if (n == 0) return -1;
    int candidates = 0;
    for (int d = 1; d < k; ++d) {
        if (kept_[size_t(d)] != px[0]) continue;
        if (++candidates > MaxFrontCandidates) return -1;
        const int overlap = k - d;
        if (overlap <= n && std::equal(kept_.begin() + d, kept_.end(), px)) return d;
    }
    return -1;
}

void CurvePicture::whole(const QPoint *px, int n, Footprint &changed)
{
    lastWhole_ = true;
    const QSize size = look_.clip.size();
    if (image_.size() != size) {
        image_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
        image_.fill(0);
        count_.assign(size_t(size.width()) * size_t(size.height()), 0);
        content_ = QRect();
    } else if (!content_.isEmpty()) {
        for (int y = content_.top(); y <= content_.bottom(); ++y) {
            std::memset(image_.scanLine(y) + size_t(content_.left()) * 4, 0,
                        size_t(content_.width()) * 4);
            std::memset(count_.data() + size_t(y) * size_t(size.width()) + size_t(content_.left()),
                        0, size_t(content_.width()) * sizeof(quint16));
        }
        content_ = QRect();
    }
    valid_ = true;
    addRange(px, 0, n, +1, changed);
}

void CurvePicture::follow(const Look &look, const QPoint *px, int n, Footprint &changed)
{
    lastElements_ = 0;
    lastWhole_ = false;
    n = std::max(0, n);
    const int k = int(kept_.size());
    if (!valid_ || !(look == look_) || look.clip.isEmpty()) {
        // Where anything was drawn: the old curve's pixels go from the screen too.
        if (!content_.isEmpty()) changed.addRect(content_.translated(look_.clip.topLeft()));
        look_ = look;
        if (look_.clip.isEmpty()) {
            valid_ = false;
            kept_.clear();
            return;
        }
        whole(px, n, changed);
    } else if (n >= k && std::equal(kept_.begin(), kept_.end(), px)) {
        if (n == k) return; // nothing new
        moveOn(px, n, 0, changed);
        return;
    } else if (const int d = droppedFront(px, n); d > 0) {
        moveOn(px, n, d, changed);
        return;
    } else {
        whole(px, n, changed);
    }
    kept_.assign(px, px + n);
}

void CurvePicture::moveOn(const QPoint *px, int n, int dropped, Footprint &changed)
{
    const int k = int(kept_.size());
    // Only the pixels that turn on or off are repainted: a point dropped from a dense front
    // or a new one on pixels the curve covers already changes nothing on screen.
    flips_ = &changed;
    if (dropped > 0) {
        // The oldest points left a full curve: their segments go, the new points come.
        addRange(kept_.data(), 0, dropped, -1, changed);
        if (look_.lines && dropped < k)
            segment(kept_[size_t(dropped) - 1], kept_[size_t(dropped)], -1, changed);
    }
    const int stay = k - dropped;
    addRange(px, stay, n, +1, changed);
    flips_ = nullptr;
    kept_.erase(kept_.begin(), kept_.begin() + dropped);
    kept_.insert(kept_.end(), px + stay, px + n);
}

bool CurvePicture::followDropped(const Look &look, const QPoint *px, int n, int dropped,
                                 Footprint &changed)
{
    const int k = int(kept_.size());
    if (!valid_ || !(look == look_) || look.clip.isEmpty() || dropped < 0 || dropped > k ||
        n < k - dropped)
        return false;
    lastElements_ = 0;
    lastWhole_ = false;
    if (dropped == 0 && n == k) return true; // nothing new
    moveOn(px, n, dropped, changed);
    return true;
}

} // namespace chart
