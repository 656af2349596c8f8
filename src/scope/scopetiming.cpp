#include "scope/scopetiming.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace scope
{

qint64 RoundHalfEven(double x)
{
    if (std::isnan(x)) return 0;
    constexpr double lo = double(std::numeric_limits<qint64>::min());
    constexpr double hi = 9.2233720368547748e18; // largest double below 2^63
    if (x <= lo) return std::numeric_limits<qint64>::min();
    if (x >= hi) return std::numeric_limits<qint64>::max();
    const double f = std::floor(x);
    const double diff = x - f;
    qint64 r = qint64(f);
    if (diff > 0.5 || (diff == 0.5 && (r & 1) != 0)) ++r;
    return r;
}

double LimitSampleFrequency(double configured, double maximum)
{
    return configured > maximum ? maximum : configured;
}

qint32 RecordLengthFor(qint32 timeMs, double frequency, qint32 pretrigger)
{
    // Milliseconds times frequency first: an exact tie (43 ms at 312500 Hz is 13437.5) stays
    // one, where timeMs / 1000 would already have rounded it away.
    qint64 n = RoundHalfEven(double(timeMs) * frequency / 1000.0);
    n = std::clamp<qint64>(n, 0, RecordLengthCap);
    if (pretrigger > 0) {
        const qint64 product = n * (qint64(pretrigger) + 100);
        n = RoundHalfEven(double(product) / 100.0);
    }
    return qint32(std::clamp<qint64>(n, 1, RecordLengthCap));
}

qint32 UsableRecordLength(quint64 reported)
{
    return qint32(std::clamp<quint64>(reported, 1, RecordLengthCap));
}

} // namespace scope
