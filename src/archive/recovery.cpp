#include "archive/recovery.h"

#include "archive/h5archive.h"
#include "dialogs/translate.h"

#include <QFile>
#include <QFileInfo>

namespace archive
{
namespace
{

// Beside the folder's other files under a name the writer does not replace; empty when the
// rename failed (the spill file then stays where it is).
QString keepAside(const QString &folder, const QString &spill, const QString &stamp)
{
    QString kept = folder + QStringLiteral("/vrt900_archiv_") + stamp + QStringLiteral(".spill");
    for (int k = 2; QFileInfo::exists(kept); ++k)
        kept = folder + QStringLiteral("/vrt900_archiv_%1_%2.spill").arg(stamp).arg(k);
    return QFile::rename(spill, kept) ? kept : QString();
}

} // namespace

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
    const bool record = head && probe.next(first);
    if ((!head && !SpillHeadTorn(spill)) || probe.refused()) {
        // Not a spill file of ours, or one with a frame no writer leaves: kept as it is, under
        // a name the writer does not replace, and never read again at a start.
        r.error = probe.refused() ? spill + QStringLiteral(": ") + probe.error() : probe.error();
        r.keptAs = keepAside(folder, spill, stamp);
        return r;
    }
    if (!record) {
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
    r.keptAs = keepAside(folder, spill, stamp);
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
