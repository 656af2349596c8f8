// The curve chart's widget paint: the layer buffers composed onto the widget, as QCustomPlot
// does, but a buffer whose layers show nothing (no reference set, no cursor mark) is left
// out: each buffer is a full-size image blended over the widget, and with a record at every
// plot step that blending was most of the paint.
#include "chart/curvechart.h"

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
    for (int i = 0; i < layers; ++i) {
        const QCPLayer *l = layer(i);
        if (l->mode() == QCPLayer::lmBuffered) {
            ++buffer;
            used.append(false);
            used[buffer] = used[buffer] || showsSomething(l);
            if (i + 1 < layers && layer(i + 1)->mode() == QCPLayer::lmLogical) {
                ++buffer;
                used.append(false);
            }
        } else {
            used[buffer] = used[buffer] || showsSomething(l);
        }
    }
    if (buffer + 1 != mPaintBuffers.size()) {
        QCustomPlot::paintEvent(event); // not laid out as expected: paint all of them
        return;
    }
    QCPPainter painter(this);
    if (!painter.isActive()) return;
    painter.setClipRegion(event->region());
    // The widget paints all of itself (Qt::WA_OpaquePaintEvent): under a brush that is not
    // opaque the window colour first.
    if (mBackgroundBrush.style() != Qt::SolidPattern || !mBackgroundBrush.isOpaque())
        painter.fillRect(mViewport, palette().window());
    if (mBackgroundBrush.style() != Qt::NoBrush) painter.fillRect(mViewport, mBackgroundBrush);
    drawBackground(&painter);
    for (int b = 0; b < mPaintBuffers.size(); ++b)
        if (used[b]) mPaintBuffers[b]->draw(&painter);
}

} // namespace chart
