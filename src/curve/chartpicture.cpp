/*
 * Renders the chart at PictureSize and encodes the image as JPEG into memory; an empty array means
 * encoding failed.
 */
#include "curve/chartpicture.h"

#include "curve/curvechart.h"

#include <QBuffer>
#include <QImage>

namespace curve
{

QByteArray ChartJpeg(CurveChart &chart)
{
    const QImage image = chart.renderImage(PictureSize);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG")) return {};
    return bytes;
}

} // namespace curve
