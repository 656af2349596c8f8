#pragma once
// Statistics over a lot of stored elements: how many passed, the yield, and mean, spread and
// process capability of one figure (UBeiIref) against its limits. Pure code.
//
// sigma is the sample standard deviation (divisor n - 1), the usual estimate for Cp and Cpk;
// it is undefined (NaN) for fewer than two values, and Cp/Cpk are NaN where sigma is NaN or 0.
// Cp needs both limits; Cpk takes the sides that are present; no limit gives neither.
#include "analysis/elementfigures.h"
#include "analysis/referencecompare.h"

#include <QString>
#include <cmath>
#include <vector>

namespace analysis
{

struct LotEntry {
    LotEntry() = default;
    LotEntry(Verdict v, double x, QString inLot = {}, QString id = {})
        : verdict(v), value(x), lot(std::move(inLot)), elementId(std::move(id))
    {
    }

    Verdict verdict = Verdict::None;
    double value = NotReached; // the figure; not finite: not reached, left out of the statistics
    // Who was tested: an element is known by its ID within its lot. Without an ID every entry
    // is an element of its own.
    QString lot, elementId;
};

// Which test of an element tested more than once stands for it in the lot's figures.
enum class CountedAttempt { Last, First };

// The lot with each element once (entries in test order): its last or its first attempt, at
// the place of that attempt. `retested` (optional) gets the number of elements tested more
// than once.
std::vector<LotEntry> EachElementOnce(const std::vector<LotEntry> &lot, CountedAttempt which,
                                      int *retested = nullptr);

struct LotStatistics {
    int count = 0;  // every element of the lot
    int passed = 0; // "i.O."
    int failed = 0; // "n.i.O."
    // Share of "i.O." among the judged elements ("i.O." and "n.i.O."), in percent; NaN when
    // none was judged ("—" only), so a lot without checks shows no yield instead of 0 %.
    double yieldPercent = NotReached;
    int values = 0; // elements with a finite figure
    double mean = NotReached;
    double sigma = NotReached;
    double cp = NotReached;
    double cpk = NotReached;
    int retested = 0; // elements tested more than once (each counted once above)
};

// `lower`/`upper`: the figure's limits, NaN for none.
LotStatistics ComputeLotStatistics(const std::vector<LotEntry> &lot, double lower, double upper);

} // namespace analysis
