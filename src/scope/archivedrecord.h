#pragma once
// A record kept in the archive (spill file or `<stem>.h5`) converted back into a sample set
// for a view, with the same arithmetic the acquisition thread used: the curve point that names
// the record is that set's maximum point again. Touches no shared state.
#include "archive/spillfile.h"
#include "core/samples.h"
#include "scope/compensation.h"

#include <QString>

namespace scope
{

struct ArchivedConversion {
    qint32 maxMethode = 0; // how the maximum point is chosen
    bool compensate = false;
};

// Fills `out` (its arrays grown to the record's length when shorter) from the record's codes:
// U, I, T, steps, extremes and maximum point, ranges and units, the compensation and the
// measured current's codes when it was applied. False with a German `error` for a record the
// station could not have published (no samples, more than a record holds, missing codes).
bool ConvertArchivedRecord(const archive::SpillRecord &rec, const archive::SpillInfo &info,
                           const ArchivedConversion &how, core::TSample &out,
                           CompensationScratch &scratch, QString *error);

} // namespace scope
