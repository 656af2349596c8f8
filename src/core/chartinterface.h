#pragma once
// What the main window's parts need from the curve chart. The curve display implements it;
// until then a chart may be absent (a null pointer), and callers skip the call.
#include <QString>

namespace core
{

enum class ChartSeries { XY, Grenzen, Kennlinie };

class ChartInterface
{
public:
    virtual ~ChartInterface() = default;
    virtual void clearSeries(ChartSeries s) = 0;
    // Left axis: current; bottom axis: voltage.
    virtual void setCurrentAxis(double min, double max, double increment, const QString &title) = 0;
    virtual void setVoltageAxis(double min, double max, double increment, const QString &title) = 0;
};

} // namespace core
