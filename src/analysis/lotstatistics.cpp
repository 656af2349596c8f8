/*
 * Reduces a lot's test entries to one entry per element and then summarises them. EachElementOnce
 * first picks the attempt that stands for each lot-and-ID pair and counts its attempts, then
 * copies the entries in test order and drops the other attempts. ComputeLotStatistics counts
 * verdicts and finite figures, and derives the yield, the mean and the sample sigma from them. It
 * then derives Cp and Cpk from whichever limits are finite.
 */
#include "analysis/lotstatistics.h"

#include <QHash>
#include <algorithm>

namespace analysis
{

std::vector<LotEntry> EachElementOnce(const std::vector<LotEntry> &lot, CountedAttempt which,
                                      int *retested)
{
    // Per element the index of the attempt that stands for it, and how many there were.
    struct Seen {
        size_t chosen;
        int attempts;
    };
    // Keyed by lot and ID together, so the same ID in two lots counts as two elements.
    QHash<QPair<QString, QString>, Seen> seen;
    for (size_t i = 0; i < lot.size(); ++i) {
        const LotEntry &e = lot[i];
        if (e.elementId.isEmpty()) continue;
        auto it = seen.find({e.lot, e.elementId});
        if (it == seen.end()) {
            seen.insert({e.lot, e.elementId}, {i, 1});
            continue;
        }
        ++it->attempts;
        // With First the index of the first entry stays; with Last each repeat moves it, so
        // attempts at 2, 5 and 9 leave index 9.
        if (which == CountedAttempt::Last) it->chosen = i;
    }
    std::vector<LotEntry> once;
    once.reserve(lot.size());
    int again = 0;
    for (size_t i = 0; i < lot.size(); ++i) {
        const LotEntry &e = lot[i];
        if (e.elementId.isEmpty()) {
            once.push_back(e);
            continue;
        }
        const Seen &s = seen[{e.lot, e.elementId}];
        // Every attempt but the chosen one is dropped; the kept one stays at its own place in test
        // order.
        if (s.chosen != i) continue;
        once.push_back(e);
        if (s.attempts > 1) ++again;
    }
    if (retested) *retested = again;
    return once;
}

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
    // Unjudged entries count in count but not in the yield: 3 passed, 1 failed and 2 unjudged give
    // 75 %.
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
    // Zero spread, as with all values equal, leaves Cp and Cpk NaN instead of dividing by zero.
    if (!(s.sigma > 0)) return s;
    const bool hasLower = std::isfinite(lower), hasUpper = std::isfinite(upper);
    // Example: limits 9 and 11 with sigma 0.1 give Cp = 2 / 0.6 ≈ 3.33; a mean of 10.5 gives Cpk =
    // min(0.5, 1.5) / 0.3 ≈ 1.67.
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
