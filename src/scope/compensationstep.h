#pragma once
// The acquisition thread's part of the looping compensation: one record's slot and the curve
// point it gives. Kept apart from the thread's loop so the loop carries two calls only.
#include "core/samples.h"
#include "scope/compensation.h"

namespace scope
{

// With `on`: keeps the measured current in slot.IRaw, takes the capacitive current off slot.I
// (updating `stats`), and notes the estimate in the slot and in the shared read-out. Off: the
// slot is marked Off and nothing else changes.
void CompensateSlot(bool on, const RecordInput &rec, const RecordArrays &out,
                    const ClipLimits &clip, core::TSample &slot, RecordStats &stats,
                    CompensationScratch &scratch);

// After AppendCurvePoint(curve, seen, …) gave `step`: the stored point's capacitance (NaN when
// its record was not compensated), moved along when the full curve dropped its oldest point.
void NoteCurveCapacitance(core::TMaxwerte &curve, qint32 seen, qint32 last, bool stored,
                          const core::TSample &slot);

} // namespace scope
