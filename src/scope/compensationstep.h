#pragma once
// The acquisition thread's part of the looping compensation: one record's slot and the curve
// point it gives. Kept apart from the thread's loop so the loop carries two calls only.
#include "core/samples.h"
#include "scope/compensatedrecord.h"

namespace scope
{

// Converts the record into the slot's arrays. With `on`: takes the capacitive current off
// slot.I, keeps the measured current as its codes (slot.IRawCodes, when a fit was applied) and
// notes the estimate in the slot and in the shared read-out. Off: exactly ConvertRecord, the
// slot marked Off.
RecordStats ConvertSlot(bool on, const RecordInput &rec, const RecordArrays &out,
                        const ClipLimits &clip, core::TSample &slot, CompensationScratch &scratch);

// The capacitance a curve point of this slot's record carries: the estimate (pF), NaN when the
// record was not compensated.
double CurveCapacitance(const core::TSample &slot);

} // namespace scope
