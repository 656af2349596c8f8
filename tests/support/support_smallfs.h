#pragma once
// A file system of its own with a small size (a tmpfs mounted on a temp folder, as root), so a
// test sees what a station sees on a full disk: ENOSPC from write, not a limit of this process.
// `fill()` takes the rest of its room with a filler file, `makeRoom()` removes it again.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace smallfs
{

class SmallFs
{
public:
    // `kib`: the file system's size. Check `error()` empty before use.
    explicit SmallFs(int kib)
    {
        if (::geteuid() != 0) {
            error_ = QStringLiteral("needs root to mount a tmpfs (scripts/test runs as root)");
            return;
        }
        const QByteArray opts = "size=" + QByteArray::number(kib) + "k,mode=0777";
        if (::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0,
                    opts.constData()) != 0) {
            error_ = QStringLiteral("mount tmpfs: ") + QString::fromLocal8Bit(strerror(errno));
            return;
        }
        mounted_ = true;
    }
    ~SmallFs()
    {
        if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    SmallFs(const SmallFs &) = delete;
    SmallFs &operator=(const SmallFs &) = delete;

    QString error() const { return error_; }
    QString path() const { return dir_.path(); }
    QString filePath(const QString &name) const { return dir_.filePath(name); }

    // Writes the filler until the file system says it is full; true when it did.
    bool fill()
    {
        const int fd = ::open(QFile::encodeName(filler()).constData(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const QByteArray block(4096, 'x');
        bool full = false;
        for (;;) {
            const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                full = errno == ENOSPC;
                break;
            }
        }
        // The last bytes: a tmpfs gives whole pages, a smaller write takes what is left.
        while (::write(fd, "x", 1) == 1) {
        }
        ::close(fd);
        return full && freeBytes() == 0;
    }
    void makeRoom() { QFile::remove(filler()); }
    // After fill(): gives back `kib` of its room.
    bool leaveRoom(int kib)
    {
        QFile f(filler());
        return f.resize(f.size() - qint64(kib) * 1024) && freeBytes() >= qint64(kib) * 1024;
    }
    qint64 freeBytes() const
    {
        struct statvfs s;
        if (::statvfs(QFile::encodeName(dir_.path()).constData(), &s) != 0) return -1;
        return qint64(s.f_bavail) * qint64(s.f_frsize);
    }

private:
    QString filler() const { return dir_.filePath(QStringLiteral(".filler")); }
    QTemporaryDir dir_;
    QString error_;
    bool mounted_ = false;
};

} // namespace smallfs
