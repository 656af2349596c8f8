/*
 * Turns one record's compensation mark and estimated capacitance into the operator's short text
 * and its hint.
 */
#include "curve/compensationreadout.h"

#include "dialogs/translate.h"
#include "runtime/strings.h"
#include "scope/compensation.h"

namespace curve
{

CompensationReadout ReadoutFor(core::CompensationMark mark, double capacitancePf)
{
    switch (mark) {
    case core::CompensationMark::Off:
        return {};
    case core::CompensationMark::Applied:
        return {QStringLiteral("C ") + runtime::FloatToStrDec(capacitancePf, 1) +
                    QStringLiteral(" pF"),
                dialogs::Translate(QStringLiteral("Kapazitiver Strom abgezogen"))};
    // Every mark other than Off and Applied means the record was left raw; the hint names the
    // reason through CompensationMarkText, both parts translated.
    default:
        return {QStringLiteral("C –"), dialogs::Translate(QStringLiteral("Nicht kompensiert: ")) +
                                           dialogs::Translate(scope::CompensationMarkText(mark))};
    }
}

} // namespace curve
