#pragma once
// The characteristic values of an element read off its curve: the voltage at the reference
// current, the leakage current at the leakage voltage, the non-linearity exponent and the
// dynamic resistance between two currents. Pure code; values in volts and amperes.
//
// Each value is taken at the curve's first upward crossing of its target, between the two
// bracketing points: a point at or above the target and its predecessor below it. The curve
// grows point by point, so a crossing once found stays; noise below a target never crosses it.
#include <QString>
#include <cmath>
#include <limits>

namespace analysis
{

inline constexpr double NotReached = std::numeric_limits<double>::quiet_NaN();
inline bool Reached(double v)
{
    return std::isfinite(v);
}

// Targets in volts and amperes; a target that is not positive is never reached.
struct FigureTargets {
    double Iref = 0;
    double Ialpha1 = 0, Ialpha2 = 0;
    // The leakage voltage: a share of UBeiIref (0.8 = 80 %) when relative, else volts.
    bool uLeckRelative = true;
    double uLeck = 0.8;
};

// One target's crossing: the value there and the index of the bracket's upper point.
struct Crossing {
    double value = NotReached; // the interpolated voltage (current targets) or current
    int point = -1;            // index of the upper bracketing point; -1 not reached
};

struct ElementFigures {
    double UBeiIref = NotReached; // V at Iref
    double ILeck = NotReached;    // A at ULeck; NotReached also when below ILeckBound
    // The current at ULeck lies within the current channel's noise: the leakage is below this
    // bound (A) and ILeck is NotReached. NaN when ILeck was not reached or was resolved.
    double ILeckBound = NotReached;
    double Alpha = NotReached; // ln(I2/I1) / ln(U2/U1) between Ialpha1 and Ialpha2
    double RDyn = NotReached;  // (U2 - U1) / (I2 - I1), ohms
    double ULeck = NotReached; // V, the leakage voltage used (relative: known with UBeiIref)
    Crossing atIref, atULeck, atIalpha1, atIalpha2;
};

// The voltage where the current reaches `target` between points (u0, i0) and (u1, i1) with
// i0 < target <= i1: linear in log-current, linear in current when i0 carries nothing.
double VoltageAtCurrent(double target, double u0, double i0, double u1, double i1);
// The current where the voltage reaches `target` between (u0, i0) and (u1, i1) with
// u0 < target <= u1: log-current linear in log-voltage (a power law is exact), linear where a
// current or voltage is not positive.
double CurrentAtVoltage(double target, double u0, double i0, double u1, double i1);

// How far the current channel's noise reaches on a curve: the largest size of a negative
// current among its points (0 when none is negative). A passive element under a positive
// voltage carries no negative current, so a negative reading is noise alone, and noise reaches
// as far above the true current as below it: a reading at or below this size cannot be told
// from none. The leakage current read at ULeck is judged against the noise floor of the
// points up to that crossing (where the leakage is measured; later points may carry a
// discharge or a step of the unit).
double NoiseFloor(const double *I, int count, double currentFactor = 1);

// Follows a curve that grows point by point. Each new point is looked at once per target
// still open; the relative leakage voltage, known once UBeiIref is, scans the points before
// it once. So the cost per point is a handful of comparisons, plus one pass over the curve at
// the moment UBeiIref is found and one (the noise floor) when ULeck is crossed.
class FigureTracker
{
public:
    void setTargets(const FigureTargets &t);
    const FigureTargets &targets() const { return targets_; }
    void reset();
    // Points 0 .. count-1 in their units times the factors. A shorter curve than last time (a
    // new series), or `rewritten` (a full curve that moved on), starts again.
    void update(const double *U, const double *I, int count, double voltageFactor,
                double currentFactor, bool rewritten = false);
    const ElementFigures &figures() const { return f_; }
    int seen() const { return seen_; }

private:
    struct Scan {
        double target = 0;
        int next = 1; // the next upper point to look at
        Crossing hit;
    };
    void scanCurrent(Scan &s, const double *U, const double *I, int count, double fu, double fi);
    void scanVoltage(Scan &s, const double *U, const double *I, int count, double fu, double fi);
    void derive();

    FigureTargets targets_;
    Scan iref_, ia1_, ia2_, uleck_;
    double noiseFloor_ = NotReached; // NoiseFloor up to the ULeck crossing, once crossed
    ElementFigures f_;
    int seen_ = 0;
};

// The figures of a whole curve at once.
ElementFigures ComputeFigures(const FigureTargets &t, const double *U, const double *I, int count,
                              double voltageFactor = 1, double currentFactor = 1);

} // namespace analysis
