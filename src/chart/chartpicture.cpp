/*
 * Renders the chart at PictureSize and JPEG-encodes it into a byte array in memory through a
 * QBuffer.
 */
#include "chart/chartpicture.h"

#include "chart/curvechart.h"

#include <QBuffer>
#include <QImage>

namespace chart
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

} // namespace chart
