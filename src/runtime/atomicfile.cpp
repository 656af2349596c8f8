/*
 * Writes whole files through a uniquely named temp file beside the target. WriteFileAtomically
 * creates that file exclusively, copies the old file's permission bits onto it, writes and fsyncs
 * it, renames it over the target and then fsyncs the folder. Temp names carry the writer's pid and
 * a per-process serial. RemoveStaleTempFiles parses that pid to decide whether a leftover still
 * has a live writer. The two sync functions expose the same fsync steps for files that other code
 * writes.
 */
#include "runtime/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace runtime
{
namespace
{

// Loops because write(2) may accept fewer bytes than asked, e.g. 10 bytes taken as 6 and then 4;
// EINTR retries the same chunk, and a zero-byte write is reported as ENOSPC instead of looping
// forever.
bool writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// A rename is durable only once the folder entry itself is on disk.
void syncFolder(const QString &folder)
{
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is skipped without a report; by then the rename has already
    // happened.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool processAlive(qint64 pid)
{
    // kill with pid 0 or a negative pid would address process groups, so those are rejected first;
    // the own pid counts as not alive, so leftovers bearing it are treated as stale.
    if (pid <= 0 || pid == qint64(::getpid())) return false;
    // Signal 0 only probes: success, or EPERM for a process owned by another user, both mean a
    // process with that pid exists.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace

bool SyncFileToDisk(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The fsync result is kept while close still runs, so the descriptor is released even when the
    // sync failed.
    const bool ok = ::fsync(fd) == 0;
    return (::close(fd) == 0) && ok;
}

void SyncFolderToDisk(const QString &folder)
{
    syncFolder(folder);
}

QString TempFileNameFor(const QString &target)
{
    // Atomic so that two threads writing the same target get different names, e.g. serial 0 and
    // then 1 behind the same pid.
    static std::atomic<quint64> serial{0};
    return target + QLatin1String(TempFileMarker) + QString::number(::getpid()) + u'-' +
           QString::number(serial.fetch_add(1));
}

bool IsNoSpaceError(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

bool WriteFileAtomically(const QString &path, const QByteArray &content, int *error)
{
    int dummy = 0;
    // err binds to a local when the caller passed null, so the code below can assign it without
    // checks.
    int &err = error ? *error : dummy;
    err = 0;
    if (path.isEmpty()) return false;
    // Replace the file a link points to, not the link.
    QFileInfo info(path);
    QString target = info.absoluteFilePath();
    // For a dangling link canonicalFilePath is empty, so the link's own target text is used and
    // the file is created there.
    if (info.isSymLink()) target = info.exists() ? info.canonicalFilePath() : info.symLinkTarget();
    const QString folder = QFileInfo(target).absolutePath();

    const QString temp = TempFileNameFor(target);
    const QByteArray tempName = QFile::encodeName(temp);
    const QByteArray targetName = QFile::encodeName(target);

    // O_EXCL makes the open fail instead of reusing an existing file of that name; the 0666 mode
    // is reduced by the umask.
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        err = errno;
        return false;
    }
    struct stat old;
    // Only an existing regular target lends its bits, so a 0600 file stays 0600 instead of taking
    // the umask default; a failed fchmod is ignored.
    if (::stat(targetName.constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777);
    // The data must be on disk before the rename, or after a crash the new name could point to
    // empty or torn content.
    bool ok = writeAll(fd, content) && ::fsync(fd) == 0;
    if (!ok) err = errno;
    // A close error is recorded only when everything before it succeeded, so the first errno is
    // the one reported.
    if (::close(fd) != 0 && ok) {
        err = errno;
        ok = false;
    }
    // The temp lies in the target's folder, which keeps the rename on one filesystem, where it
    // replaces the target in one step.
    if (ok && ::rename(tempName.constData(), targetName.constData()) != 0) {
        err = errno;
        ok = false;
    }
    // On any failure the rename did not happen, so the target is untouched and only the temp has
    // to go.
    if (!ok) {
        ::unlink(tempName.constData());
        return false;
    }
    syncFolder(folder);
    return true;
}

int RemoveStaleTempFiles(const QString &folder)
{
    // Group 1 captures the pid; a name needs some text before the marker and must end in
    // "-<serial>".
    static const QRegularExpression pattern(
        QStringLiteral("^.+%1(\\d+)-\\d+$")
            .arg(QRegularExpression::escape(QLatin1String(TempFileMarker))));
    int removed = 0;
    const QDir dir(folder);
    // The glob only prefilters; the regex rejects names of any other shape. Hidden is included
    // because the temp of a dot-file target starts with a dot.
    const QStringList names =
        dir.entryList({QStringLiteral("*") + QLatin1String(TempFileMarker) + u'*'},
                      QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QRegularExpressionMatch m = pattern.match(name);
        // Leftovers whose pid still runs are skipped.
        if (!m.hasMatch() || processAlive(m.captured(1).toLongLong())) continue;
        if (QFile::remove(dir.filePath(name))) ++removed;
    }
    return removed;
}

} // namespace runtime
