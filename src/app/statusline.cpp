/*
 * Builds the one-line status text from StatusCounters. Each average is a tick sum divided by ticks
 * per millisecond and by its count, printed through FormatAverage with the program's decimal
 * separator. The compensation and verdict parts are added only when they apply.
 */
#include "app/statusline.h"

#include "core/samples.h"
#include "runtime/formats.h"
#include "runtime/strings.h"

#include <cmath>

namespace app {

QString FormatAverage(double v)
{
    // NaN or infinity prints as zero with three decimals instead of reaching log10.
    if (!std::isfinite(v))
        return QStringLiteral("0") + runtime::DecimalSeparator() + QStringLiteral("000");
    double r = v;
    if (v != 0) {
        // At most five significant digits, then three decimals.
        const int magnitude = int(std::floor(std::log10(std::fabs(v)))) + 1;
        // Example: 123.4567 has magnitude 3, so 2 decimals; 12345.67 rounds to 12346 and prints
        // 123.460. 0.001234 has magnitude -2, so 7 decimals, and prints 0.001.
        const int decimals = 5 - magnitude;
        const double scale = std::pow(10.0, decimals);
        r = std::nearbyint(v * scale) / scale;
    }
    QString s = QString::number(r, 'f', 3);
    s.replace(u'.', runtime::DecimalSeparator());
    return s;
}

namespace {
QString compensationPart(const StatusCounters &c)
{
    if (!c.compensation)
        return QString();
    if (c.compensationMark != qint32(core::CompensationMark::Applied))
        return QStringLiteral("  K: -");
    return QStringLiteral("  K: ") + runtime::FloatToStrDec(c.capacitancePf, 1) + QStringLiteral(" pF");
}
} // namespace

QString FormatStatusLine(const StatusCounters &c, std::int64_t ticksPerMs)
{
    auto avg = [ticksPerMs](std::int64_t ticks, std::int64_t count) {
        // A zero count gives 0 rather than a division by zero; processing ticks are averaged over
        // the scan count too.
        return count == 0 ? 0.0 : double(ticks) / double(ticksPerMs) / double(count);
    };
    return QStringLiteral("S:") + QString::number(c.scanCount) + u' ' +
           FormatAverage(avg(c.scanTicks, c.scanCount)) + QStringLiteral(" ms C: ") +
           FormatAverage(avg(c.processTicks, c.scanCount)) + QStringLiteral(" ms ") +
           QStringLiteral("D:") + QString::number(c.plotCount) + u' ' +
           FormatAverage(avg(c.plotTicks, c.plotCount)) + QStringLiteral(" ms  P:") +
           QString::number(c.recordLength) + compensationPart(c) +
           (c.failReason.isEmpty() ? QString() : QStringLiteral("  n.i.O.: ") + c.failReason);
}

} // namespace app
