#include "archive/recovery.h"

#include "archive/h5archive.h"
#include "dialogs/translate.h"

#include <QFile>
#include <QFileInfo>

namespace archive
{

Recovery RecoverSpill(const QString &folder)
{
    Recovery r;
    const QString spill = folder + QLatin1Char('/') + QLatin1String(SpillFileName);
    const QFileInfo fi(spill);
    if (!fi.exists()) return r;
    r.found = true;
    const QString stamp = fi.lastModified().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString target = folder + QStringLiteral("/Wiederhergestellt_") + stamp + QStringLiteral(".h5");
    for (int k = 2; QFileInfo::exists(target); ++k)
        target = folder + QStringLiteral("/Wiederhergestellt_%1_%2.h5").arg(stamp).arg(k);

    SpillReader probe;
    SpillRecord first;
    const bool head = probe.open(spill);
    if (!head && !SpillHeadTorn(spill)) {
        // Not a spill file of ours: kept as it is, under a name the writer does not replace.
        r.error = probe.error();
        r.keptAs = folder + QStringLiteral("/vrt900_archiv_") + stamp + QStringLiteral(".spill");
        if (!QFile::rename(spill, r.keptAs)) r.keptAs.clear();
        return r;
    }
    if (!head || !probe.next(first)) {
        // Killed before its first record was complete: nothing to keep.
        r.ok = QFile::remove(spill);
        if (!r.ok) r.error = spill;
        return r;
    }
    const ConvertResult c = SpillToH5(spill, target, 0);
    r.records = c.records;
    r.tornBytes = c.tornBytes;
    if (c.ok) {
        r.ok = true;
        r.h5Path = target;
        QFile::remove(spill);
        return r;
    }
    r.error = c.error;
    r.keptAs = folder + QStringLiteral("/vrt900_archiv_") + stamp + QStringLiteral(".spill");
    if (!QFile::rename(spill, r.keptAs)) r.keptAs.clear();
    return r;
}

QString RecoveryNotice(const Recovery &r)
{
    using dialogs::Translate;
    if (r.ok && !r.h5Path.isEmpty())
        return Translate(
                   QStringLiteral("Archiv einer abgebrochenen Messreihe wiederhergestellt: ")) +
               r.h5Path + QStringLiteral(" (%1 ").arg(r.records) +
               Translate(QStringLiteral("Aufzeichnungen")) + u')';
    if (!r.ok)
        return Translate(QStringLiteral(
                   "Archiv einer abgebrochenen Messreihe nicht wiederhergestellt: ")) +
               r.error + (r.keptAs.isEmpty() ? QString() : QStringLiteral(" → ") + r.keptAs);
    return QString();
}

} // namespace archive
