#pragma once
// The element's figures against their limits, and the one verdict over every configured check
// (this one and the reference comparison). Pure code; values in volts, amperes and ohms.
#include "analysis/elementfigures.h"
#include "analysis/referencecompare.h"

#include <QString>
#include <array>

namespace analysis
{

enum class Figure { UBeiIref, ILeck, Alpha, RDyn };
inline constexpr int FigureCount = 4;
inline constexpr std::array<Figure, FigureCount> AllFigures{Figure::UBeiIref, Figure::ILeck,
                                                            Figure::Alpha, Figure::RDyn};

// "UBeiIref", "ILeck", "Alpha", "RDyn": the keys of the settings and of the stored file.
QString FigureKey(Figure f);
// "U bei Iref", "I Leck", "Alpha", "R dyn": the name the operator reads (German).
QString FigureName(Figure f);
// "V", "A", "", "Ohm".
QString FigureUnit(Figure f);
double FigureValue(const ElementFigures &e, Figure f);
// The bound a figure lies below when it was read within the noise (ILeckBound), else NaN.
double FigureBound(const ElementFigures &e, Figure f);

// A figure's limits: NaN for none. `broken` when the setting could not be read: the check
// then never passes.
struct FigureLimit {
    double min = NotReached;
    double max = NotReached;
    bool broken = false;
    bool configured() const { return broken || std::isfinite(min) || std::isfinite(max); }
};
using FigureLimits = std::array<FigureLimit, FigureCount>; // in the order of AllFigures

// How the series ended (or that it still runs).
enum class SeriesEnd {
    Running,   // still measuring, or nothing measured yet
    LimitStop, // the program stopped the unit at a limit
    RampEnd,   // the setpoint had reached the top of the voltage range
    Stopped,   // the operator (or the unit) ended it before
};

enum class CheckFault {
    None,
    BelowMin,
    AboveMax,
    NotReached,  // the series went on far enough: the element failed to give the figure
    EndedEarly,  // not reached, but the series was stopped before the ramp's end
    Pending,     // not reached yet, the series still runs
    BrokenLimit, // the limit setting could not be read
    Unresolved,  // below its bound, and the bound does not settle the limit: fails
};

struct CheckResult {
    bool configured = false; // some figure has a limit
    Verdict verdict = Verdict::None;
    int figure = -1; // index into AllFigures of the figure named by the reason
    CheckFault fault = CheckFault::None;
};

// A figure known only to lie below a bound B (FigureBound) is judged on B, so that it never
// passes on a reading the noise could have made: Max passes when B <= Max; Min fails as
// "unter Min" when B <= Min; any other case, where the true value could lie either side of a
// limit, fails as Unresolved. A Min of zero or below always holds for a current.
//
// Figures in order: the first outside its limits (or not reached where that fails) gives
// "n.i.O." naming it; without a failure, the first one still open gives "—" naming it; "i.O."
// when every figure with limits lies within them. No limits: not configured, "—".
CheckResult CheckLimits(const ElementFigures &e, const FigureLimits &limits, SeriesEnd end);

// "U bei Iref über Max", "U bei Iref nicht erreicht", "U bei Iref nicht erreicht (Serie
// vorzeitig beendet)", … (German); empty for "i.O." and for no limits. The two parts (name,
// rest) are given too, so a display can translate each.
QString CheckReason(const CheckResult &r);
QString CheckFaultText(CheckFault f);

// The overall verdict: any "n.i.O." fails; "i.O." only when every configured check passed;
// "—" otherwise, also when nothing is configured.
struct CheckState {
    bool configured = false;
    Verdict verdict = Verdict::None;
};
Verdict OverallVerdict(CheckState reference, CheckState limits);

} // namespace analysis
