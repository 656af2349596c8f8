#pragma once
// The stored archive of a series, `<stem>.h5`, written and read with the HDF5 C library:
//   /U, /I          uint16 [records, longest record], one chunk per record, shuffle + deflate;
//                   a shorter record is padded with 0 (its length is in the table)
//   /Aufzeichnungen compound table, one row per record (the record header's fields)
//   attributes      units, the series' number, records missing from the archive, program
//                   version, the station's settings (the program INI) of the series, the
//                   unit's element (`element`, -1 unknown) with `ac_mode` and
//                   `negative_polarity` (0/1), the element's ID `element_id` (empty: none)
#include "archive/spillfile.h"
#include "core/samples.h"

#include <QString>
#include <vector>

namespace archive
{

struct ArchiveFile {
    SpillInfo info;
    quint64 missing = 0; // records the queue had no room for
    std::vector<SpillRecord> records;
};

struct ConvertResult {
    bool ok = false;
    qint64 records = 0;
    qint64 tornBytes = 0;   // the dropped tail of a spill file cut by a kill
    quint64 notWritten = 0; // records expected but not in the spill file, counted missing
    QString error;
    int errorNumber = 0; // errno of the write that failed, when known (ENOSPC: a full disk)
};

// Writes every complete record of the spill file into `h5Path` (a temp name beside it, on
// disk with its folder entry before and after the rename, so a crash never leaves half an
// archive under the real name and a caller may then remove the spill file). `missing` records
// are written down as missing, and so are those of `expected` (records the series published,
// 0: not known) that the spill file does not hold. A spill file with a frame no writer leaves
// is refused whole (`error`), never converted in part.
ConvertResult SpillToH5(const QString &spillPath, const QString &h5Path, quint64 missing,
                        int deflateLevel = 1, quint64 expected = 0);

// What one archive may hold, from the program's own limits: records of 1 to
// core::MaxRecordLength samples, at most a full characteristic curve of records of the longest
// length in all.
inline constexpr quint64 MaxArchiveCodes = quint64(core::MaxCurvePoints) * core::MaxRecordLength;

// Reads an archive back whole; false with a German `error`. Every size the file declares is
// checked against the limits above and against the file's own size before anything is
// allocated for it; datasets and attributes of another type or shape are refused.
bool ReadH5Archive(const QString &path, ArchiveFile &out, QString *error);

} // namespace archive
