#pragma once
// The compensation's estimate for the operator: C in picofarads from the record's units, and the
// words for why a record was left raw.
#include "core/samples.h"

#include <QString>

namespace scope
{

// Factor of a unit text's SI prefix ("µA" 1e-6, "kV" 1e3, "V" 1; unknown prefixes 1).
double UnitPrefixFactor(const QString &unit);
// C of a fit in picofarads, given the record's current and voltage units.
double CapacitancePf(double C, const QString &unitI, const QString &unitU);

// The operator's words for why a record was left raw (empty for Off and Applied).
QString CompensationMarkText(core::CompensationMark mark);

} // namespace scope
