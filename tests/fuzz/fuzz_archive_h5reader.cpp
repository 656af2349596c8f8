// The archive reader on hostile `.h5` files: it refuses with a reason or gives records of 1 to
// core::MaxRecordLength codes per channel, as many as the file says, never more codes in all
// than MaxArchiveCodes; it never crashes and never allocates what a declared size asks for.
//
// An input that begins with the HDF5 signature is the file itself. Any other input changes a
// small archive as the store writes it (three records, made at start): each 3 bytes are an
// offset (16 bits) and a value written there, so the search starts inside a real file's
// headers, shapes and tables rather than at its signature.
#include "archive/h5archive.h"

#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{

QString folder;
QByteArray base; // the archive the changes apply to

void removeFolder()
{
    if (!folder.isEmpty()) QDir(folder).removeRecursively();
}

bool writeFile(const QString &path, const QByteArray &b)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(b) == b.size();
}

QByteArray makeBase()
{
    const QString spill = folder + QStringLiteral("/base.spill");
    archive::SpillWriter w;
    archive::SpillInfo info;
    info.series = 3;
    info.unitU = QStringLiteral("kV");
    info.unitI = QStringLiteral("mA");
    info.settings = "[Programm]\r\nArchiv=Ja\r\n";
    info.element = 2;
    if (!w.open(spill, info)) return {};
    const qint32 lengths[3] = {40, 64, 7};
    std::vector<quint16> u(64), i(64);
    for (quint32 k = 0; k < 3; ++k) {
        core::ArchiveRecordHeader h;
        h.series = 3;
        h.index = k;
        h.length = lengths[k];
        h.sampleFrequency = 1e6;
        h.maxIndex = 1;
        for (qint32 s = 0; s < h.length; ++s) {
            u[size_t(s)] = quint16(s * 97 + k);
            i[size_t(s)] = quint16(s * 13 + 5);
        }
        if (!w.append(h, u.data(), i.data())) return {};
    }
    w.close();
    const QString h5 = folder + QStringLiteral("/base.h5");
    if (!archive::SpillToH5(spill, h5, 1).ok) return {};
    QFile f(h5);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// libhdf5 1.10 loses small blocks on some error paths of a damaged object header (H5Dopen2
// of a broken layout message): the library's, not a crash, not ours to free.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libhdf5_serial.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char name[] = "/tmp/fuzz_h5_XXXXXX";
    if (!::mkdtemp(name)) std::abort();
    folder = QString::fromLocal8Bit(name);
    std::atexit(removeFolder);
    base = makeBase();
    archive::ArchiveFile check;
    const QString path = folder + QStringLiteral("/base.h5");
    if (base.isEmpty() || !archive::ReadH5Archive(path, check, nullptr) ||
        check.records.size() != 3)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char signature[8] = {'\x89', 'H', 'D', 'F', '\r', '\n', '\x1a', '\n'};
    QByteArray file;
    if (size >= 8 && std::memcmp(data, signature, 8) == 0) {
        file = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    } else {
        file = base;
        for (size_t k = 0; k + 3 <= size; k += 3) {
            const qsizetype at = qsizetype(data[k] | (data[k + 1] << 8)) % file.size();
            file[at] = char(data[k + 2]);
        }
    }
    const QString path = folder + QStringLiteral("/x.h5");
    if (!writeFile(path, file)) std::abort();

    archive::ArchiveFile a;
    QString why;
    if (!archive::ReadH5Archive(path, a, &why)) {
        if (why.isEmpty()) std::abort();
        return 0;
    }
    quint64 codes = 0;
    for (const archive::SpillRecord &r : a.records) {
        if (r.h.length < 1 || r.h.length > core::MaxRecordLength ||
            r.u.size() != size_t(r.h.length) || r.i.size() != size_t(r.h.length) ||
            r.h.series != a.info.series)
            std::abort();
        codes += quint64(r.h.length);
    }
    if (codes > archive::MaxArchiveCodes) std::abort();
    return 0;
}
