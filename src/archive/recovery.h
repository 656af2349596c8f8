#pragma once
// A spill file left behind by a program that was killed or crashed during a series: at the next
// start it becomes an archive of its own, "Wiederhergestellt_<date>_<time>.h5" in the same
// folder (the records that were complete; a torn last record is dropped), and the spill file
// goes. The curve of that series is not restored: the archive holds its records.
#include <QDateTime>
#include <QString>
#include <functional>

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

// While another living process still writes the spill file (it holds its lock: an earlier
// instance still ending), the recovery waits for it: `waiting` is called once when it has
// to, `cancelled` is asked every 100 ms (true: give up, the file stays for the next start
// and nothing was found).
struct RecoveryWait {
    std::function<void(const QString &spill)> waiting;
    std::function<bool()> cancelled;
};

Recovery RecoverSpill(const QString &folder, const RecoveryWait &wait = {});

// The operator's notice for a recovery (German, through the translation).
QString RecoveryNotice(const Recovery &r);

} // namespace archive
