#include "scope/compensationstep.h"

#include "core/sharedstate.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace scope
{

void CompensateSlot(bool on, const RecordInput &rec, const RecordArrays &out,
                    const ClipLimits &clip, core::TSample &slot, RecordStats &stats,
                    CompensationScratch &scratch)
{
    using core::CompensationMark;
    constexpr auto rel = std::memory_order_release;
    if (!on || slot.IRaw.size() < size_t(rec.length)) {
        slot.Compensation = CompensationMark::Off;
        slot.CapacitancePf = 0;
        core::LastCompensationMark.store(qint32(CompensationMark::Off), rel);
        return;
    }
    const CompensationResult r = CompensateRecord(rec, out, clip, slot.IRaw.data(), stats, scratch);
    slot.Compensation = r.mark;
    slot.CapacitancePf =
        r.mark == CompensationMark::Applied ? CapacitancePf(r.C, slot.UnitI, slot.UnitU) : 0.0;
    core::LastCapacitancePf.store(slot.CapacitancePf, rel);
    core::LastCompensationMark.store(qint32(r.mark), rel);
}

void NoteCurveCapacitance(core::TMaxwerte &curve, qint32 seen, qint32 last, bool stored,
                          const core::TSample &slot)
{
    const qint32 final = core::MaxCurvePoints - 1;
    if (!stored || curve.CurveC.size() < size_t(core::MaxCurvePoints) || last < 0 || last > final)
        return;
    // AppendCurvePoint shifted the other arrays down by one.
    if (seen >= final)
        std::memmove(curve.CurveC.data(), curve.CurveC.data() + 1, size_t(final) * sizeof(double));
    curve.CurveC[size_t(last)] = slot.Compensation == core::CompensationMark::Applied
                                     ? slot.CapacitancePf
                                     : std::numeric_limits<double>::quiet_NaN();
}

} // namespace scope
