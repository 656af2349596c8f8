#include "scope/compensationstep.h"

#include "core/sharedstate.h"

#include <cmath>
#include <limits>

namespace scope
{

RecordStats ConvertSlot(bool on, const RecordInput &rec, const RecordArrays &out,
                        const ClipLimits &clip, core::TSample &slot, CompensationScratch &scratch)
{
    using core::CompensationMark;
    constexpr auto rel = std::memory_order_release;
    if (!on || slot.IRaw.size() < size_t(rec.length)) {
        slot.Compensation = CompensationMark::Off;
        slot.CapacitancePf = 0;
        core::LastCompensationMark.store(qint32(CompensationMark::Off), rel);
        return ConvertRecord(rec, out);
    }
    RecordStats stats;
    const CompensationResult r =
        ConvertCompensated(rec, out, clip, slot.IRaw.data(), stats, scratch);
    slot.Compensation = r.mark;
    slot.CapacitancePf =
        r.mark == CompensationMark::Applied ? CapacitancePf(r.C, slot.UnitI, slot.UnitU) : 0.0;
    core::LastCapacitancePf.store(slot.CapacitancePf, rel);
    core::LastCompensationMark.store(qint32(r.mark), rel);
    return stats;
}

double CurveCapacitance(const core::TSample &slot)
{
    return slot.Compensation == core::CompensationMark::Applied
               ? slot.CapacitancePf
               : std::numeric_limits<double>::quiet_NaN();
}

} // namespace scope
