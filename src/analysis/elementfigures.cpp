/*
 * Reads the element figures off a curve that grows point by point. update scales the new points by
 * the factors and runs one Scan per target, each resuming at its stored index. Once the reference
 * crossing is known it sets the relative leakage target, and once the leakage voltage is crossed
 * it takes the noise floor. derive then rebuilds the figures. A shorter or rewritten curve resets
 * every Scan, and ComputeFigures runs a fresh tracker once over a whole curve.
 */
#include "analysis/elementfigures.h"

#include <algorithm>

namespace analysis
{

namespace
{

// NaN, infinite, zero and negative targets count as never reached, so their scans return at once.
bool usable(double target)
{
    return std::isfinite(target) && target > 0;
}

} // namespace

double VoltageAtCurrent(double target, double u0, double i0, double u1, double i1)
{
    if (i1 == target) return u1;
    // t is the bracket's share in log-current: i0 = 1e-6, i1 = 1e-4 and target 1e-5 give t = ln 10
    // / ln 100 = 0.5, the voltage halfway between u0 and u1.
    const double t = i0 > 0 ? std::log(target / i0) / std::log(i1 / i0) : (target - i0) / (i1 - i0);
    return u0 + t * (u1 - u0);
}

double CurrentAtVoltage(double target, double u0, double i0, double u1, double i1)
{
    if (u1 == target) return i1;
    if (i0 > 0 && i1 > 0 && u0 > 0) {
        // Power-law interpolation: u0 = 100, u1 = 200 and target 141.42 give t = 0.5, and i0 =
        // 1e-6, i1 = 1e-4 then give 1e-5.
        const double t = std::log(target / u0) / std::log(u1 / u0);
        return i0 * std::exp(t * std::log(i1 / i0));
    }
    return i0 + (target - u0) / (u1 - u0) * (i1 - i0);
}

double NoiseFloor(const double *I, int count, double currentFactor)
{
    double floor = 0;
    for (int k = 0; k < count; ++k) {
        const double i = I[k] * currentFactor;
        if (i < 0) floor = std::max(floor, -i);
    }
    return floor;
}

void FigureTracker::setTargets(const FigureTargets &t)
{
    targets_ = t;
    reset();
}

void FigureTracker::reset()
{
    // Each scan restarts at index 0, so a first point lying exactly on its target counts.
    iref_ = Scan{targets_.Iref, 0, {}};
    ia1_ = Scan{targets_.Ialpha1, 0, {}};
    ia2_ = Scan{targets_.Ialpha2, 0, {}};
    // A relative leakage voltage is known only with UBeiIref.
    uleck_ = Scan{targets_.uLeckRelative ? NotReached : targets_.uLeck, 0, {}};
    f_ = ElementFigures{};
    noiseFloor_ = NotReached;
    seen_ = 0;
}

void FigureTracker::scanCurrent(Scan &s, const double *U, const double *I, int count, double fu,
                                double fi)
{
    // An unusable target returns before next advances, so the relative leakage target, set later
    // in update, is searched from the first point.
    if (s.hit.point >= 0 || !usable(s.target)) return;
    for (int k = s.next; k < count; ++k) {
        const double i1 = I[k] * fi;
        // A NaN point makes the comparison false, so no crossing is taken across it.
        const bool crossed = k == 0 ? i1 == s.target : (I[k - 1] * fi < s.target && i1 >= s.target);
        if (crossed && std::isfinite(U[k])) {
            s.hit.point = k;
            s.hit.value =
                k == 0 ? U[0] * fu
                       : VoltageAtCurrent(s.target, U[k - 1] * fu, I[k - 1] * fi, U[k] * fu, i1);
            break;
        }
    }
    // Resumes after the points already looked at; a found crossing is never searched again.
    s.next = std::max(s.next, count);
}

void FigureTracker::scanVoltage(Scan &s, const double *U, const double *I, int count, double fu,
                                double fi)
{
    if (s.hit.point >= 0 || !usable(s.target)) return;
    for (int k = s.next; k < count; ++k) {
        const double u1 = U[k] * fu;
        const bool crossed = k == 0 ? u1 == s.target : (U[k - 1] * fu < s.target && u1 >= s.target);
        if (crossed && std::isfinite(I[k])) {
            s.hit.point = k;
            s.hit.value =
                k == 0 ? I[0] * fi
                       : CurrentAtVoltage(s.target, U[k - 1] * fu, I[k - 1] * fi, u1, I[k] * fi);
            break;
        }
    }
    s.next = std::max(s.next, count);
}

void FigureTracker::derive()
{
    f_.atIref = iref_.hit;
    f_.atULeck = uleck_.hit;
    f_.atIalpha1 = ia1_.hit;
    f_.atIalpha2 = ia2_.hit;
    f_.UBeiIref = iref_.hit.value;
    f_.ULeck = usable(uleck_.target) ? uleck_.target : NotReached;
    f_.ILeck = uleck_.hit.value;
    f_.ILeckBound = NotReached;
    // A reading within the noise (a negative one always is) is kept as its bound only.
    if (Reached(f_.ILeck) && noiseFloor_ > 0 && f_.ILeck <= noiseFloor_) {
        f_.ILeckBound = noiseFloor_;
        f_.ILeck = NotReached;
    }
    const double u1 = ia1_.hit.value, u2 = ia2_.hit.value;
    const double i1 = ia1_.target, i2 = ia2_.target;
    f_.Alpha = f_.RDyn = NotReached;
    // Both crossings are needed, and equal targets would divide by zero. With Ialpha1 = 1e-3,
    // Ialpha2 = 1e-2, u1 = 100 and u2 = 110, Alpha = ln 10 / ln 1.1 ≈ 24.2 and RDyn = 10 / 0.009 ≈
    // 1111 ohms.
    if (!Reached(u1) || !Reached(u2) || i1 == i2) return;
    if (u1 > 0 && u2 > 0 && u1 != u2) f_.Alpha = std::log(i2 / i1) / std::log(u2 / u1);
    f_.RDyn = (u2 - u1) / (i2 - i1);
}

void FigureTracker::update(const double *U, const double *I, int count, double voltageFactor,
                           double currentFactor, bool rewritten)
{
    count = std::max(count, 0);
    // A shrink or rewrite drops every crossing, because points already seen may have changed.
    if (count < seen_ || rewritten) reset();
    if (count == seen_ && !rewritten) return;
    const double fu = voltageFactor, fi = currentFactor;
    scanCurrent(iref_, U, I, count, fu, fi);
    scanCurrent(ia1_, U, I, count, fu, fi);
    scanCurrent(ia2_, U, I, count, fu, fi);
    // Runs after the current scans, so a UBeiIref found in this call sets the leakage voltage (0.8
    // times 500 V gives 400 V) before scanVoltage looks for it.
    if (targets_.uLeckRelative && !usable(uleck_.target) && Reached(iref_.hit.value))
        uleck_.target = targets_.uLeck * iref_.hit.value;
    scanVoltage(uleck_, U, I, count, fu, fi);
    // The noise where the leakage was read: up to the crossing, so that a figure once given
    // stays as the curve goes on.
    if (uleck_.hit.point >= 0 && !std::isfinite(noiseFloor_))
        noiseFloor_ = NoiseFloor(I, uleck_.hit.point + 1, fi);
    derive();
    // Stored last, so the next call treats only points from here on as new.
    seen_ = count;
}

ElementFigures ComputeFigures(const FigureTargets &t, const double *U, const double *I, int count,
                              double voltageFactor, double currentFactor)
{
    FigureTracker tr;
    tr.setTargets(t);
    // The tracker starts with no points seen, so the whole curve is scanned in this one update.
    tr.update(U, I, count, voltageFactor, currentFactor);
    return tr.figures();
}

} // namespace analysis
