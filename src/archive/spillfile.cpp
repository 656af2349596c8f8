#include "archive/spillfile.h"

#include "core/samples.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <zlib.h>

namespace archive
{
namespace
{

// The header is kept as the program holds it in memory; the marker names its size, so a file
// of another layout is refused, never misread.
static_assert(std::is_trivially_copyable_v<core::ArchiveRecordHeader>);
// Version 02 adds the element after the settings, 03 the element's ID after the flags; 01 and 02
// files are still read.
constexpr char FileMagic[8] = {'V', 'R', 'T', 'S', 'P', 'L', '0', '3'};
constexpr char FileMagic02[8] = {'V', 'R', 'T', 'S', 'P', 'L', '0', '2'};
constexpr char FileMagic01[8] = {'V', 'R', 'T', 'S', 'P', 'L', '0', '1'};
constexpr quint32 FrameMarker = 0x52544652u; // "RFTR"
constexpr quint32 HeaderSize = sizeof(core::ArchiveRecordHeader);
// A frame holds the header and two channels of at most the longest record the program takes.
constexpr quint32 MaxPayload = HeaderSize + 2 * quint32(core::MaxRecordLength) * sizeof(quint16);

quint32 crc(const char *p, size_t n)
{
    return quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(p), uInt(n)));
}

void put32(QByteArray &b, quint32 v)
{
    b.append(reinterpret_cast<const char *>(&v), 4);
}

void putBytes(QByteArray &b, const QByteArray &s)
{
    put32(b, quint32(s.size()));
    b.append(s);
}

QString sysError(const char *what, const QString &path)
{
    return QStringLiteral("%1 %2: %3")
        .arg(QString::fromLatin1(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

bool SpillWriter::open(const QString &path, const SpillInfo &info)
{
    close();
    const QByteArray native = QFile::encodeName(path);
    ::unlink(native.constData()); // a reader of the old series keeps its file
    fd_ = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        errno_ = errno;
        error_ = sysError("open", path);
        return false;
    }
    // Held while the file is open: a recovery at another start leaves a living writer's file
    // alone until it is let go. A new file, so nobody else holds it.
    ::flock(fd_, LOCK_EX | LOCK_NB);
    path_ = path;
    QByteArray head(FileMagic, sizeof FileMagic);
    put32(head, HeaderSize);
    put32(head, info.series);
    putBytes(head, info.unitU.toUtf8());
    putBytes(head, info.unitI.toUtf8());
    putBytes(head, info.settings);
    put32(head, quint32(info.element));
    put32(head, (info.acMode ? 1u : 0u) | (info.negativePolarity ? 2u : 0u));
    putBytes(head, info.elementId.toUtf8());
    put32(head, crc(head.constData(), size_t(head.size())));
    if (!writeAll(head.constData(), size_t(head.size()))) {
        // No torn head for the next start to find: the series had no file.
        close();
        ::unlink(native.constData());
        return false;
    }
    return true;
}

bool SpillWriter::reopen(const QString &path)
{
    close();
    fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = sysError("open", path);
        return false;
    }
    ::flock(fd_, LOCK_EX | LOCK_NB);
    path_ = path;
    return true;
}

bool SpillWriter::append(const core::ArchiveRecordHeader &h, const quint16 *u, const quint16 *i)
{
    if (fd_ < 0) return false;
    const size_t codes = size_t(qMax(h.length, 0)) * sizeof(quint16);
    const size_t payload = HeaderSize + 2 * codes;
    frame_.resize(8 + payload + 4);
    char *p = frame_.data();
    const quint32 marker = FrameMarker, size = quint32(payload);
    std::memcpy(p, &marker, 4);
    std::memcpy(p + 4, &size, 4);
    std::memcpy(p + 8, &h, HeaderSize);
    std::memcpy(p + 8 + HeaderSize, u, codes);
    std::memcpy(p + 8 + HeaderSize + codes, i, codes);
    const quint32 c = crc(p + 8, payload);
    std::memcpy(p + 8 + payload, &c, 4);
    // Where this frame starts: the end (a reopened file appends, its offset says nothing yet).
    const off_t at = ::lseek(fd_, 0, SEEK_END);
    if (!writeAll(p, frame_.size())) {
        // A full disk takes the start of the frame: cut it off again, so that the records
        // written once there is room follow whole frames instead of a torn one.
        const int err = errno;
        if (at >= 0) (void)::ftruncate(fd_, at);
        errno_ = err;
        return false;
    }
    lastFrame_ = qint64(at);
    return true;
}

bool SpillWriter::writeAll(const char *p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd_, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = ENOSPC;
            errno_ = errno;
            error_ = sysError("write", path_);
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

void SpillWriter::close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool SpillHeadTorn(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray b = f.read(qint64(sizeof FileMagic));
    const QByteArray magic(FileMagic, sizeof FileMagic), magic01(FileMagic01, sizeof FileMagic01),
        magic02(FileMagic02, sizeof FileMagic02);
    if (f.size() <= qint64(sizeof FileMagic))
        return magic.startsWith(b) || magic01.startsWith(b) || magic02.startsWith(b);
    // The whole marker is there: the rest of the head is torn only when it is short.
    if (b != magic && b != magic01) return false;
    SpillReader r;
    return !r.open(path);
}

SpillReader::~SpillReader()
{
    if (f_) std::fclose(f_);
}

bool SpillReader::open(const QString &path)
{
    f_ = std::fopen(QFile::encodeName(path).constData(), "rbe");
    if (!f_) {
        error_ = sysError("open", path);
        return false;
    }
    struct stat st {
    };
    ::fstat(::fileno(f_), &st);
    size_ = st.st_size;
    error_ = QStringLiteral("%1: keine Archiv-Zwischendatei").arg(path);
    char magic[8];
    quint32 hs = 0, series = 0;
    if (std::fread(magic, 1, 8, f_) != 8) return false;
    const bool v01 = std::memcmp(magic, FileMagic01, 8) == 0;
    const bool v02 = std::memcmp(magic, FileMagic02, 8) == 0;
    if (!v01 && !v02 && std::memcmp(magic, FileMagic, 8) != 0) return false;
    QByteArray head(magic, 8);
    auto read32 = [&](quint32 &v) {
        if (std::fread(&v, 4, 1, f_) != 1) return false;
        put32(head, v);
        return true;
    };
    auto readBytes = [&](QByteArray &s) {
        quint32 n = 0;
        if (!read32(n) || qint64(n) > size_) return false;
        s.resize(qsizetype(n));
        if (n && std::fread(s.data(), 1, n, f_) != n) return false;
        head.append(s);
        return true;
    };
    QByteArray uu, ui;
    if (!read32(hs) || hs != HeaderSize || !read32(series) || !readBytes(uu) || !readBytes(ui) ||
        !readBytes(info_.settings))
        return false;
    quint32 element = quint32(-1), flags = 0;
    if (!v01 && (!read32(element) || !read32(flags))) return false;
    QByteArray id;
    if (!v01 && !v02 && !readBytes(id)) return false;
    quint32 c = 0;
    if (std::fread(&c, 4, 1, f_) != 1 || c != crc(head.constData(), size_t(head.size())))
        return false;
    info_.series = series;
    info_.unitU = QString::fromUtf8(uu);
    info_.unitI = QString::fromUtf8(ui);
    info_.element = qint32(element);
    info_.acMode = flags & 1u;
    info_.negativePolarity = flags & 2u;
    info_.elementId = QString::fromUtf8(id);
    pos_ = head.size() + 4;
    error_.clear();
    return true;
}

bool SpillReader::seek(qint64 pos)
{
    if (!f_ || std::fseek(f_, long(pos), SEEK_SET) != 0) return false;
    pos_ = pos;
    torn_ = 0;
    refused_ = false;
    error_.clear();
    return true;
}

bool SpillReader::next(SpillRecord &r)
{
    if (!f_ || refused_) return false;
    auto torn = [&] {
        torn_ = size_ - pos_;
        return false;
    };
    // A whole frame a kill cannot have left: the file was not written by the writer as it is.
    auto refuse = [&](const QString &why) {
        refused_ = true;
        error_ = QStringLiteral("Aufzeichnung an Stelle %1 ungültig: %2").arg(pos_).arg(why);
        return false;
    };
    if (pos_ >= size_) return false;
    quint32 head[2] = {0, 0};
    if (std::fread(head, 4, 2, f_) != 2 || head[0] != FrameMarker) return torn();
    if (head[1] < HeaderSize || head[1] > MaxPayload)
        return refuse(QStringLiteral("Rahmengröße %1").arg(head[1]));
    const size_t payload = head[1];
    buf_.resize(payload + 4);
    if (std::fread(buf_.data(), 1, payload + 4, f_) != payload + 4) return torn();
    quint32 c = 0;
    std::memcpy(&c, buf_.data() + payload, 4);
    if (c != crc(buf_.data(), payload)) return torn();
    core::ArchiveRecordHeader h;
    std::memcpy(&h, buf_.data(), HeaderSize);
    if (h.length < 1 || h.length > core::MaxRecordLength)
        return refuse(QStringLiteral("Länge %1").arg(h.length));
    const size_t codes = size_t(h.length);
    if (HeaderSize + 2 * codes * sizeof(quint16) != payload)
        return refuse(
            QStringLiteral("Länge %1 in einem Rahmen von %2 Bytes").arg(h.length).arg(payload));
    r.h = h;
    r.u.resize(codes);
    r.i.resize(codes);
    std::memcpy(r.u.data(), buf_.data() + HeaderSize, codes * sizeof(quint16));
    std::memcpy(r.i.data(), buf_.data() + HeaderSize + codes * sizeof(quint16),
                codes * sizeof(quint16));
    pos_ += qint64(8 + payload + 4);
    return true;
}

bool ReadSpillRecordAt(const QString &path, qint64 offset, SpillRecord &out, SpillInfo *info,
                       QString *error)
{
    SpillReader r;
    if (!r.open(path)) {
        if (error) *error = r.error();
        return false;
    }
    if (offset < r.position() || !r.seek(offset) || !r.next(out)) {
        if (error)
            *error = r.refused()
                         ? path + QStringLiteral(": ") + r.error()
                         : QStringLiteral("%1: keine vollständige Aufzeichnung an Stelle %2")
                               .arg(path)
                               .arg(offset);
        return false;
    }
    if (info) *info = r.info();
    return true;
}

} // namespace archive
