/*
 * Fills one record slot through either plain conversion or compensated conversion. It records the
 * outcome in the slot and publishes it to the shared read-out. For a curve point, it turns the
 * slot's mark into a capacitance or NaN.
 */
#include "scope/compensationstep.h"

#include "core/sharedstate.h"
#include "scope/compensationunits.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace scope
{

RecordStats ConvertSlot(bool on, const RecordInput &rec, const RecordArrays &out,
                        const ClipLimits &clip, core::TSample &slot, CompensationScratch &scratch)
{
    using core::CompensationMark;
    constexpr auto rel = std::memory_order_release;
    // A slot whose code buffer cannot hold the record's current codes is treated like compensation
    // off, so the raw-code copy below never writes past that buffer.
    if (!on || slot.IRawCodes.size() < size_t(rec.length)) {
        slot.Compensation = CompensationMark::Off;
        slot.CapacitancePf = 0;
        core::LastCompensationMark.store(qint32(CompensationMark::Off), rel);
        return ConvertRecord(rec, out);
    }
    RecordStats stats;
    // ConvertCompensated fills `stats` itself, so only this path returns a default-constructed
    // RecordStats that is then overwritten.
    const CompensationResult r = ConvertCompensated(rec, out, clip, stats, scratch);
    // Only an applied fit keeps the raw current codes, because only then does slot.I differ from
    // the measured current.
    if (r.mark == CompensationMark::Applied && rec.length > 0) {
        // The measured current as its codes: a quarter of the values' bytes, converted only
        // when the X-Y-T view shows it.
        std::memcpy(slot.IRawCodes.data(), rec.rawI, size_t(rec.length) * sizeof(quint16));
        slot.IRawOffset = rec.offsetI;
        slot.IRawFactor = rec.fI;
    }
    slot.Compensation = r.mark;
    // Any mark other than Applied stores 0 pF, so a record left raw never shows a stale
    // capacitance.
    slot.CapacitancePf =
        r.mark == CompensationMark::Applied ? CapacitancePf(r.C, slot.UnitI, slot.UnitU) : 0.0;
    // Both read-out values are stored with release order, so a reader that acquires them sees the
    // slot's values written above.
    core::LastCapacitancePf.store(slot.CapacitancePf, rel);
    core::LastCompensationMark.store(qint32(r.mark), rel);
    return stats;
}

double CurveCapacitance(const core::TSample &slot)
{
    // NaN rather than 0 lets a curve tell an uncompensated record from a fitted capacitance of
    // zero.
    return slot.Compensation == core::CompensationMark::Applied
               ? slot.CapacitancePf
               : std::numeric_limits<double>::quiet_NaN();
}

} // namespace scope
