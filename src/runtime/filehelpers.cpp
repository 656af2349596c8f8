/*
 * Copies files, expanding SZDD-compressed ones through libmspack. Deletes files in up to three
 * attempts. Maps POSIX file status onto the Windows attribute word. CopyFileExpanded expands path
 * tokens, compares the source's first bytes with the signature, writes into a fresh temp name from
 * the atomic-file helpers and renames that over the target. DeleteFileForce reports each failed
 * attempt through Notice, with the attribute word shown by WordToBits.
 */
#include "runtime/filehelpers.h"

#include "runtime/atomicfile.h"
#include "runtime/hooks.h"
#include "runtime/programini.h"
#include "runtime/strings.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <mspack.h>
#include <sys/stat.h>
#include <unistd.h>

namespace runtime {
namespace {

// Bit values of the Windows attribute word that FileAttributeWord fills in.
constexpr quint16 AttrReadOnly = 0x0001;
constexpr quint16 AttrHidden = 0x0002;
constexpr quint16 AttrDirectory = 0x0010;
constexpr quint16 AttrArchive = 0x0020;
constexpr quint16 AttrReparsePoint = 0x0400;

// The signature of the "normal" SZDD format, the one the Windows LZ routines expand.
constexpr char SzddSignature[] = "SZDD\x88\xF0\x27\x33";
// Length of the literal without its terminating NUL.
constexpr qsizetype SzddSignatureSize = sizeof(SzddSignature) - 1;

bool expandSzdd(const QString &source, const QString &target)
{
    // A null system argument makes libmspack use its default file I/O.
    msszdd_decompressor *d = mspack_create_szdd_decompressor(nullptr);
    if (!d) return false;
    const QByteArray in = QFile::encodeName(source);
    const QByteArray out = QFile::encodeName(target);
    bool ok = false;
    if (msszddd_header *h = d->open(d, in.constData())) {
        // Only the normal SZDD format is accepted; other variants fail the copy. The header is
        // closed and the decompressor destroyed on every path.
        ok = h->format == MSSZDD_FMT_NORMAL && d->extract(d, h, out.constData()) == MSPACK_ERR_OK;
        d->close(d, h);
    }
    mspack_destroy_szdd_decompressor(d);
    return ok;
}

bool copyBytes(QFile &in, const QString &target)
{
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // Starts from the first byte, whatever was read from the device before.
    in.seek(0);
    char buf[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buf, sizeof buf);
        // A read error fails the copy; the caller removes the partial temp.
        if (n < 0) return false;
        if (n == 0) break;
        if (out.write(buf, n) != n) return false;
    }
    // flush and the error state catch a failed write of the last buffered data.
    return out.flush() && out.error() == QFileDevice::NoError;
}

bool removeFile(const QString &path)
{
    // A plain unlink: a symbolic link is removed itself, not the file it points to.
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

void clearAttributes(const QString &path)
{
    // Read-only is the one attribute a program can clear here; a hidden name stays as it is.
    struct stat st;
    const QByteArray name = QFile::encodeName(path);
    // lstat and the link test keep chmod, which follows links, away from link targets. Only the
    // owner's write bit is added, e.g. 0444 becomes 0644.
    if (::lstat(name.constData(), &st) == 0 && !S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR))
        ::chmod(name.constData(), (st.st_mode & 07777) | S_IWUSR);
}

} // namespace

quint16 FileAttributeWord(const QString &path)
{
    struct stat st;
    // 0xFFFF cannot arise from the bits set below, whose combination is at most 0x0433.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0xFFFF;
    quint16 attr = 0;
    if (!(st.st_mode & S_IWUSR)) attr |= AttrReadOnly;
    // A writable regular file named ".cfg" gives 0x0002 | 0x0020 = 0x0022.
    if (QFileInfo(path).fileName().startsWith(u'.')) attr |= AttrHidden;
    if (S_ISDIR(st.st_mode)) attr |= AttrDirectory;
    if (S_ISREG(st.st_mode)) attr |= AttrArchive;
    if (S_ISLNK(st.st_mode)) attr |= AttrReparsePoint;
    return attr;
}

bool CopyFileExpanded(const QString &source, const QString &target)
{
    const QString src = ExpandPathTokens(source);
    const QString dst = ExpandPathTokens(target);
    QFile in(src);
    if (!in.open(QIODevice::ReadOnly)) return false;
    // A source shorter than the signature compares unequal and is copied byte for byte.
    const bool szdd = in.peek(SzddSignatureSize) == QByteArray(SzddSignature, SzddSignatureSize);

    // The temp lies in the destination's folder, so the final rename stays on one filesystem.
    const QString temp = TempFileNameFor(dst);
    {
        QFile create(temp);
        // NewOnly claims the name exclusively and fails if it exists; both copy paths then write
        // into this file.
        if (!create.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    }
    bool ok = szdd ? expandSzdd(src, temp) : copyBytes(in, temp);
    in.close();
    if (ok)
        ok = std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(dst).constData()) ==
             0;
    // After any failure only the temp is removed; the target keeps its old content.
    if (!ok) removeFile(temp);
    return ok;
}

bool DeleteFileForce(const QString &path)
{
    const QString p = ExpandPathTokens(path);
    if (removeFile(p)) return true;

    Notice(p + QStringLiteral("<BR>konnte nicht gelöscht werden:(V1)<BR>Attributs: ") +
           WordToBits(FileAttributeWord(p)));
    // The second attempt comes after the owner's write bit has been restored.
    clearAttributes(p);
    if (removeFile(p)) return true;

    Notice(p + QStringLiteral("<BR>konnte nicht gelöscht werden(V2):<BR>Attributs: ") +
           WordToBits(FileAttributeWord(p)));
    // The shell's deletion of the original platform is a plain delete here.
    if (removeFile(p)) return true;

    Notice(p + QStringLiteral("<BR>konnte nicht gelöscht werden(V3)"));
    return false;
}

} // namespace runtime
