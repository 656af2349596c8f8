/*
 * Rebuilds a sample set from an archived record's raw codes and header. It checks the header's
 * length against the stored codes, grows the output arrays and fills a RecordInput from the
 * header. Then it runs either the compensated or the plain conversion into the output's arrays.
 * The statistics that conversion returns, the header's ranges and the spill info's units fill the
 * rest of the sample set.
 */
#include "scope/archivedrecord.h"

#include "scope/compensatedrecord.h"
#include "scope/compensationunits.h"
#include "scope/recordprocessing.h"

#include <cstring>

namespace scope
{
namespace
{

// Never shrinks: an array longer than the record keeps older values past its end, and RecordLength
// marks the valid part.
template <typename T> void atLeast(std::vector<T> &v, size_t n)
{
    if (v.size() < n) v.resize(n);
}

} // namespace

bool ConvertArchivedRecord(const archive::SpillRecord &rec, const archive::SpillInfo &info,
                           const ArchivedConversion &how, core::TSample &out,
                           CompensationScratch &scratch, QString *error)
{
    const core::ArchiveRecordHeader &h = rec.h;
    // Fewer stored codes than the header's length would make the conversion read past the end of
    // the vectors, so such a record is refused before anything is written.
    if (h.length < 1 || h.length > core::MaxRecordLength || rec.u.size() < size_t(h.length) ||
        rec.i.size() < size_t(h.length)) {
        if (error)
            *error =
                QStringLiteral("Aufzeichnung %1 ungültig (%2 Werte)").arg(h.index).arg(h.length);
        return false;
    }
    const size_t n = size_t(h.length);
    atLeast(out.U, n);
    atLeast(out.I, n);
    atLeast(out.T, n);
    // Steps holds one entry more than the record's length, unlike the other arrays.
    atLeast(out.Steps, n + 1);
    atLeast(out.Colors, n);

    RecordInput in;
    in.rawU = rec.u.data();
    in.rawI = rec.i.data();
    in.length = h.length;
    in.offsetU = h.offsetU;
    in.offsetI = h.offsetI;
    in.fU = h.fU;
    in.fI = h.fI;
    in.sampleFrequency = h.sampleFrequency;
    in.maxMethode = how.maxMethode;
    const RecordArrays arrays{out.U.data(), out.I.data(), out.T.data(), out.Steps.data()};

    RecordStats st;
    // These are reset first, so a reused `out` never keeps an earlier record's compensation or
    // capacitance.
    out.Compensation = core::CompensationMark::Off;
    out.CapacitancePf = 0;
    if (how.compensate) {
        // Only bottom, offset and top come from the header; the last two fields stay zero.
        const ChannelCalibration calU{h.bottomU, h.offsetU, h.topU, 0, 0};
        const ChannelCalibration calI{h.bottomI, h.offsetI, h.topI, 0, 0};
        const CompensationResult r = ConvertCompensated(
            in, arrays, MakeClipLimits(calU, calI, h.offsetU, h.offsetI, h.fU, h.fI), st, scratch);
        out.Compensation = r.mark;
        if (r.mark == core::CompensationMark::Applied) {
            out.CapacitancePf = CapacitancePf(r.C, info.unitI, info.unitU);
            // The measured current's raw codes are kept only when compensation was applied,
            // together with the header's offset and factor for them.
            atLeast(out.IRawCodes, n);
            std::memcpy(out.IRawCodes.data(), rec.i.data(), n * sizeof(quint16));
            out.IRawOffset = h.offsetI;
            out.IRawFactor = h.fI;
        }
    } else {
        st = ConvertRecord(in, arrays);
    }
    out.SampleFrequency = h.sampleFrequency;
    out.RecordLength = h.length;
    out.MaxIndex = st.MaxIndex;
    out.MaxStep = st.MaxStep;
    out.UMax = st.UMax;
    out.IMax = st.IMax;
    out.UMin = st.UMin;
    out.IMin = st.IMin;
    out.DurationMs = st.DurationMs;
    out.UnitU = info.unitU;
    out.UnitI = info.unitI;
    out.RangeU = h.rangeU;
    out.RangeI = h.rangeI;
    return true;
}

} // namespace scope
