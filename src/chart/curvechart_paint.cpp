// The curve chart's widget paint. QCustomPlot blends every layer buffer, each a full-size
// image, over the widget at every paint; with a record at every plot step that was most of the
// paint. Here the background and the frame (axes, grid, labels: the buffer of the chart's own
// layers) are composed once per full replot into one opaque image that the paint copies, and
// a buffer whose layers show nothing (no reference set, no cursor mark) is left out. The series
// (trajectory, limit lines, characteristic curve) are drawn straight onto the widget: a new
// record costs its drawing and one copy of the frame, no clearing and blending of a buffer.
// And only where the series lie: a new record repaints the footprint of the series on screen
// and of those to come (CurveChart::redrawSeries); each paint keeps the footprint of what it
// drew, and one that drew outside what it was asked to repaint asks for a whole paint after it.
#include "chart/curvechart.h"

#include "chart/arraycurve.h"
#include "chart/fasttrace.h"

#include <QPaintEvent>

namespace chart
{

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
        onScreenKnown_ = false;
        QCustomPlot::paintEvent(event); // not laid out as expected: as QCustomPlot paints
        return;
    }
    if (frameDirty_ || frame_.size() != size()) {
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
    // The paint is clipped to the region already; a rectangle at a time the copy is a
    // straight copy of rows, over a region of many it would go pixel run by pixel run.
    const QRegion &region = event->region();
    for (const QRect &r : region) {
        painter.setClipRect(r);
        painter.drawImage(r.topLeft(), frame_, r);
    }
    painter.setClipping(false);
    const int seriesBuffer = bufferOf(seriesLayer_);
    Footprint drawn;
    drawn.reset(rect());
    bool direct = false;
    for (int b = 1; b < mPaintBuffers.size(); ++b) {
        if (b == seriesBuffer && seriesDirect()) {
            direct = true;
            if (seriesLayer_->visible())
                for (QCPLayerable *child : seriesLayer_->children())
                    if (child->realVisibility()) {
                        if (auto *t = qobject_cast<FastTrace *>(child)) {
                            t->drawDirect(&painter);
                            t->addDrawnFootprint(drawn);
                        } else if (auto *c = qobject_cast<ArrayCurve *>(child)) {
                            c->drawDirect(&painter);
                            if (c->lastDrawPicture())
                                c->takePictureChange(drawn);
                            else
                                c->addFootprint(drawn);
                        }
                    }
        } else if (used[b]) {
            mPaintBuffers[b]->draw(&painter);
        }
    }
    painter.end();
    if (!direct) {
        onScreenKnown_ = false;
        return;
    }
    // Outside the repainted region the screen keeps what it had: the series drawn now must lie
    // inside it, and so must those it replaced. Otherwise all of it once more.
    const bool whole = region.rectCount() == 1 && region.boundingRect().contains(rect());
    if (!whole && onScreenKnown_ && onScreen_.bounds() == rect()) {
        Footprint touched = drawn;
        touched.unite(onScreen_);
        if (!touched.region().subtracted(region).isEmpty()) {
            onScreen_.unite(drawn);
            update();
            return;
        }
    } else if (!whole) {
        return; // an expose while the screen's series are not known: stays not known
    }
    onScreen_ = std::move(drawn);
    onScreenKnown_ = true;
}

bool CurveChart::nextSeriesFootprint(Footprint &f) const
{
    if (!seriesLayer_->visible()) return true;
    // A line with many points drawn under a clip of many rectangles costs far more than under
    // one (10 000 antialiased points: 8.7 ms against 2 ms; at 200 points the partial paint
    // saves nothing any more): beyond 100 points the whole widget is repainted.
    // A curve drawn from its kept picture counts only where the picture changes.
    int curvePoints = 0;
    QVarLengthArray<ArrayCurve *, 4> drawnByPoints;
    for (QCPLayerable *child : seriesLayer_->children())
        if (auto *c = qobject_cast<ArrayCurve *>(child); c && child->realVisibility())
            if (!c->addPictureChange(f)) {
                curvePoints += c->count();
                drawnByPoints.append(c);
            }
    if (curvePoints > MaxPartialCurvePoints) return false;
    for (ArrayCurve *c : drawnByPoints)
        c->addFootprint(f);
    for (QCPLayerable *child : seriesLayer_->children()) {
        if (!child->realVisibility()) continue;
        if (auto *t = qobject_cast<FastTrace *>(child)) {
            if (!t->addNextFootprint(f)) return false;
        } else if (!qobject_cast<ArrayCurve *>(child)) {
            return false;
        }
    }
    return true;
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
