#pragma once
// Pictures of the chart for a stored series: rendered at 1024 x 768 on white, JPEG.
#include <QByteArray>
#include <QSize>

namespace chart
{

class CurveChart;

inline constexpr QSize PictureSize{1024, 768};

// The chart as it is now, as JPEG bytes (the encoder's default quality); empty on failure.
QByteArray ChartJpeg(CurveChart &chart);

} // namespace chart
