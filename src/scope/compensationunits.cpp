/*
 * Turns a fitted capacitance into picofarads using the SI prefixes of the record's unit texts.
 * Also gives the operator's wording for each reason a record stayed uncompensated.
 */
#include "scope/compensationunits.h"

#include "runtime/siprefix.h"

namespace scope
{

double UnitPrefixFactor(const QString &unit)
{
    // A single-character unit such as "V" or "A" is never read as a prefix. Only texts of two or
    // more characters have their first character looked up.
    if (unit.size() < 2) return 1;
    return runtime::SiPrefixFactor(unit.at(0)).value_or(1);
}

// Example: C = 2 with unitI "µA" and unitU "V" gives 2·1e-6/1·1e9 = 2000 pF, that is 2e-6 A per
// 1000 V/s = 2 nF.
double CapacitancePf(double C, const QString &unitI, const QString &unitU)
{
    // C is in current units per (voltage unit per ms): farads = C · fI / (fU · 1000).
    return C * UnitPrefixFactor(unitI) / UnitPrefixFactor(unitU) * 1e9;
}

QString CompensationMarkText(core::CompensationMark mark)
{
    switch (mark) {
    case core::CompensationMark::NoSlope:
        return QStringLiteral("keine Spannungsänderung");
    case core::CompensationMark::FewSamples:
        return QStringLiteral("zu wenige Werte ohne Leitung");
    case core::CompensationMark::Noisy:
        return QStringLiteral("Spannungsanstieg im Rauschen");
    case core::CompensationMark::Implausible:
        return QStringLiteral("Kapazität unplausibel");
    case core::CompensationMark::Off:
    case core::CompensationMark::Applied:
        break;
    }
    return QString();
}

} // namespace scope
