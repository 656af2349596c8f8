#include "analysis/lotstatistics.h"

#include <algorithm>

namespace analysis
{

LotStatistics ComputeLotStatistics(const std::vector<LotEntry> &lot, double lower, double upper)
{
    LotStatistics s;
    s.count = int(lot.size());
    double sum = 0;
    for (const LotEntry &e : lot) {
        if (e.verdict == Verdict::Pass) ++s.passed;
        if (e.verdict == Verdict::Fail) ++s.failed;
        if (std::isfinite(e.value)) {
            ++s.values;
            sum += e.value;
        }
    }
    if (s.passed + s.failed > 0) s.yieldPercent = 100.0 * s.passed / (s.passed + s.failed);
    if (s.values == 0) return s;
    s.mean = sum / s.values;
    if (s.values < 2) return s;
    // Two passes: the deviations from the mean, not sum of squares minus square of sums, which
    // cancels badly for kilovolt values with a spread of a few volts.
    double squares = 0;
    for (const LotEntry &e : lot)
        if (std::isfinite(e.value)) squares += (e.value - s.mean) * (e.value - s.mean);
    s.sigma = std::sqrt(squares / (s.values - 1));
    if (!(s.sigma > 0)) return s;
    const bool hasLower = std::isfinite(lower), hasUpper = std::isfinite(upper);
    if (hasLower && hasUpper) s.cp = (upper - lower) / (6 * s.sigma);
    if (hasLower && hasUpper)
        s.cpk = std::min(upper - s.mean, s.mean - lower) / (3 * s.sigma);
    else if (hasUpper)
        s.cpk = (upper - s.mean) / (3 * s.sigma);
    else if (hasLower)
        s.cpk = (s.mean - lower) / (3 * s.sigma);
    return s;
}

} // namespace analysis
