#pragma once
// The subtraction of the capacitive current, and the compensated record as the acquisition
// thread converts it: C is estimated from the raw codes first, then one conversion pass writes
// the compensated current and takes steps and extremes from it, so compensation costs the
// estimate and not a second pass over the record. The measured current stays in the codes.
#include "scope/compensation.h"

namespace scope
{

// Converts the record as ConvertRecord does and, when the fit holds, with C·dU/dt taken off
// out.I; `stats` (steps, current extremes, geometric candidate, maximum point) then follow the
// compensated current. Otherwise the record and `stats` are exactly ConvertRecord's.
CompensationResult ConvertCompensated(const RecordInput &rec, const RecordArrays &out,
                                      const ClipLimits &clip, RecordStats &stats,
                                      CompensationScratch &scratch);

} // namespace scope
