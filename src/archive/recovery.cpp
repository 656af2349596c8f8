#include "archive/recovery.h"

#include "archive/h5archive.h"
#include "dialogs/translate.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

// The spill file's lock, taken for the whole recovery once no living writer holds it.
class SpillLock
{
public:
    ~SpillLock()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    // False when the file is gone (its writer ended and removed it) or the wait was
    // cancelled. A file system without locks is taken as unlocked.
    bool take(const QString &spill, const RecoveryWait &wait)
    {
        const QByteArray name = QFile::encodeName(spill);
        bool told = false;
        for (;;) {
            fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
            if (fd_ < 0) return false;
            while (::flock(fd_, LOCK_EX | LOCK_NB) != 0 &&
                   (errno == EWOULDBLOCK || errno == EINTR)) {
                if (errno == EINTR) continue;
                if (!told && wait.waiting) wait.waiting(spill);
                told = true;
                if (wait.cancelled && wait.cancelled()) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            // Its writer may have removed or replaced the file before letting it go.
            struct stat held, now;
            if (::fstat(fd_, &held) == 0 && ::stat(name.constData(), &now) == 0 &&
                held.st_dev == now.st_dev && held.st_ino == now.st_ino)
                return true;
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

} // namespace

Recovery RecoverSpill(const QString &folder, const RecoveryWait &wait)
{
    Recovery r;
    const QString spill = folder + QLatin1Char('/') + QLatin1String(SpillFileName);
    SpillLock lock;
    if (!lock.take(spill, wait)) return r;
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
    if (!r.found) return QString();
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
