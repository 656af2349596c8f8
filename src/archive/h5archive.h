#pragma once
// The stored archive of a series, `<stem>.h5`, written and read with the HDF5 C library:
//   /U, /I          uint16 [records, longest record], one chunk per record, shuffle + deflate;
//                   a shorter record is padded with 0 (its length is in the table)
//   /Aufzeichnungen compound table, one row per record (the record header's fields)
//   attributes      units, the series' number, records missing from the archive, program
//                   version, the station's settings (the program INI) of the series, the
//                   unit's element (`element`, -1 unknown) with `ac_mode` and
//                   `negative_polarity` (0/1)
#include "archive/spillfile.h"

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
    qint64 tornBytes = 0; // the dropped tail of a spill file cut by a kill
    QString error;
};

// Writes every complete record of the spill file into `h5Path` (a temp name beside it,
// renamed when complete, so a crash never leaves half an archive under the real name).
ConvertResult SpillToH5(const QString &spillPath, const QString &h5Path, quint64 missing,
                        int deflateLevel = 1);

// Reads an archive back whole; false with `error`.
bool ReadH5Archive(const QString &path, ArchiveFile &out, QString *error);

} // namespace archive
