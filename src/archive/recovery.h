#pragma once
// A spill file left behind by a program that was killed or crashed during a series: at the next
// start it becomes an archive of its own, "Wiederhergestellt_<date>_<time>.h5" in the same
// folder (the records that were complete; a torn last record is dropped), and the spill file
// goes. The curve of that series is not restored: the archive holds its records.
#include <QDateTime>
#include <QString>

namespace archive
{

struct Recovery {
    bool found = false; // a spill file was there
    bool ok = false;    // and is now an archive (or held no record at all and was removed)
    QString h5Path;     // the archive written
    qint64 records = 0;
    qint64 tornBytes = 0;
    QString keptAs; // a spill file that could not be converted stays under this name
    QString error;
};

Recovery RecoverSpill(const QString &folder);

// The operator's notice for a recovery (German, through the translation).
QString RecoveryNotice(const Recovery &r);

} // namespace archive
