/*
 * Compares a measured curve with a prepared reference and judges it. ReferenceCurve filters, sorts
 * and merges the reference points once and answers voltage look-ups by interpolating in
 * log-current. DeviationTracker passes each new curve point to add, which either records how far
 * the voltage rose below the span or adds a percent deviation to the figures. VerdictFor and
 * VerdictReason turn the figures into a verdict and its German reason, checking non-conduction
 * first.
 */
#include "analysis/referencecompare.h"

#include <algorithm>
#include <cmath>

namespace analysis
{

namespace
{

// A deviation that equals the tolerance must not fail on the last bit of a division.
constexpr double ToleranceSlack = 1e-9;

} // namespace

ReferenceCurve::ReferenceCurve(const double *U, const double *I, int n, double floorShare)
{
    std::vector<int> order;
    order.reserve(size_t(std::max(n, 0)));
    double top = 0;
    for (int k = 0; k < n; ++k)
        if (std::isfinite(U[k]) && std::isfinite(I[k]) && I[k] > 0) {
            order.push_back(k);
            top = std::max(top, I[k]);
        }
    // A share outside [0, 1) would keep nothing but the top point or compare noise; no floor.
    if (std::isfinite(floorShare) && floorShare > 0 && floorShare < 1) {
        // Example: floorShare 0.01 with a top current of 2 A drops every point below 20 mA.
        floor_ = floorShare * top;
        std::erase_if(order, [I, this](int k) { return I[k] < floor_; });
    }
    // Sorting puts equal currents next to each other for the merge below.
    std::stable_sort(order.begin(), order.end(), [I](int a, int b) { return I[a] < I[b]; });

    I_.reserve(order.size());
    U_.reserve(order.size());
    for (size_t k = 0; k < order.size();) {
        const double i = I[order[k]];
        double sum = 0;
        size_t same = 0;
        // All points of exactly equal current become one at their mean voltage, so 10 V and 12 V
        // at 1 mA give 11 V; I_ is then strictly rising, which upper_bound and the log division
        // need.
        for (; k < order.size() && I[order[k]] == i; ++k, ++same)
            sum += U[order[k]];
        I_.push_back(i);
        U_.push_back(sum / double(same));
    }
    logI_.resize(I_.size());
    // The logs are taken once here, so each look-up needs only the log of the current it is asked
    // for.
    std::transform(I_.begin(), I_.end(), logI_.begin(), [](double i) { return std::log(i); });
}

bool ReferenceCurve::voltageAt(double current, double &voltage) const
{
    if (U_.empty() || !(current > 0) || !std::isfinite(current)) return false;
    // Both ends of the span are inside, so the lowest and the highest reference current still
    // answer.
    if (current < I_.front() || current > I_.back()) return false;
    // First point with a current above; the one before it is at or below.
    const auto hi = std::upper_bound(I_.begin(), I_.end(), current);
    const size_t k = size_t(hi - I_.begin()) - 1;
    // An exact hit returns that point; a current equal to the top current makes upper_bound return
    // end, so k is the last index, which has no upper neighbour.
    if (I_[k] == current || k + 1 >= I_.size()) {
        voltage = U_[k];
        return true;
    }
    // Example: between 1 µA at 10 V and 100 µA at 12 V, a current of 10 µA gives t = 0.5 and 11 V.
    const double t = (std::log(current) - logI_[k]) / (logI_[k + 1] - logI_[k]);
    voltage = U_[k] + t * (U_[k + 1] - U_[k]);
    return true;
}

bool NonConducting(const DeviationFigures &f, double tolerancePercent)
{
    // A missing or negative tolerance counts as 0 %; with a span start at 10 V and 5 %, the
    // element counts as non-conducting once its voltage below the span passes 10.5 V.
    const double tol = std::isfinite(tolerancePercent) ? std::max(tolerancePercent, 0.0) : 0.0;
    // A spanStartVoltage of 0, which an empty reference gives, never counts as non-conducting.
    return f.spanStartVoltage > 0 && f.voltageBelowSpan > f.spanStartVoltage * (1 + tol / 100.0);
}

Verdict VerdictFor(const DeviationFigures &f, double tolerancePercent)
{
    if (NonConducting(f, tolerancePercent)) return Verdict::Fail;
    // Non-conduction is checked before the point count, because such a curve has no points to
    // compare.
    if (f.compared < MinComparedPoints) return Verdict::None;
    const double tol = std::max(tolerancePercent, 0.0);
    // The slack lets a deviation equal to the tolerance pass: at 5 % the bound is about
    // 5.000000006 %, and even at 0 % a deviation of 1e-9 % passes.
    return std::abs(f.maxPercent) <= tol * (1 + ToleranceSlack) + ToleranceSlack ? Verdict::Pass
                                                                                 : Verdict::Fail;
}

QString VerdictText(Verdict v)
{
    switch (v) {
    case Verdict::Pass:
        return QStringLiteral("i.O.");
    case Verdict::Fail:
        return QStringLiteral("n.i.O.");
    case Verdict::None:
        break;
    }
    return QStringLiteral("\u2014");
}

QString VerdictReason(const DeviationFigures &f, double tolerancePercent)
{
    if (NonConducting(f, tolerancePercent))
        return QStringLiteral("leitet nicht im Referenzbereich");
    switch (VerdictFor(f, tolerancePercent)) {
    case Verdict::Fail:
        return QStringLiteral("Abweichung über der Toleranz");
    case Verdict::None:
        return QStringLiteral("weniger als 5 Punkte verglichen");
    case Verdict::Pass:
        break;
    }
    return QString();
}

void DeviationTracker::reset()
{
    f_ = DeviationFigures{};
    reachedSpan_ = false;
    sumSquares_ = 0;
    seen_ = 0;
}

void DeviationTracker::add(const ReferenceCurve &ref, double u, double i)
{
    // A point without a finite voltage or with a NaN current changes no figure at all.
    if (ref.empty() || !std::isfinite(u) || std::isnan(i)) return;
    // Below the span (no current at all included) before the element ever reached it: how far
    // the voltage went is the non-conducting check.
    if (i < ref.minCurrent()) {
        // Once any point has reached the span, later low-current points no longer raise
        // voltageBelowSpan.
        if (!reachedSpan_) f_.voltageBelowSpan = std::max(f_.voltageBelowSpan, u);
        return;
    }
    reachedSpan_ = true;
    double ur = 0;
    // Points above the span's top current mark the span as reached but are not compared.
    if (!ref.voltageAt(i, ur) || !(ur > 0)) return;
    // Deviation in percent of the reference voltage: 10.2 V against 10 V gives +2 %.
    const double d = (u - ur) / ur * 100.0;
    ++f_.compared;
    sumSquares_ += d * d;
    // The first compared point always sets the maximum, and later points only when strictly larger
    // in magnitude, so a tie keeps the earlier current.
    if (f_.compared == 1 || std::abs(d) > std::abs(f_.maxPercent)) {
        f_.maxPercent = d;
        f_.currentAtMax = i;
    }
    // The RMS is recomputed from the running sum after each point, so figures() is up to date
    // between updates.
    f_.rmsPercent = std::sqrt(sumSquares_ / f_.compared);
}

void DeviationTracker::update(const ReferenceCurve &ref, const double *U, const double *I,
                              int count, double voltageFactor, double currentFactor, bool rewritten)
{
    count = std::max(count, 0);
    // A shorter curve or a rewrite clears everything and sets seen_ to 0, so the loop starts again
    // at point 0.
    if (count < seen_ || rewritten) reset();
    // Set on every call because reset clears it; index 0 is the lowest-current reference point.
    f_.spanStartVoltage = ref.empty() ? 0 : ref.voltage(0);
    for (int k = seen_; k < count; ++k)
        add(ref, U[k] * voltageFactor, I[k] * currentFactor);
    seen_ = count;
}

DeviationFigures CompareWithReference(const ReferenceCurve &ref, const double *U, const double *I,
                                      int count, double voltageFactor, double currentFactor)
{
    // A fresh tracker takes points 0 to count-1 in a single update.
    DeviationTracker t;
    t.update(ref, U, I, count, voltageFactor, currentFactor);
    return t.figures();
}

} // namespace analysis
