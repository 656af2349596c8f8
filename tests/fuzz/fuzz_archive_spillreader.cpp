// The spill file on any bytes, through everything that reads one: the reader, the read of one
// frame at its offset, the store into `.h5` and the recovery at a start. None may crash or read
// past a frame; a record given out has 1 to core::MaxRecordLength codes per channel; what the
// store writes reads back record for record; the recovery never deletes a file it could not
// make an archive of.
//
// The input is either the file itself (first byte even) or, so that checksums do not stop the
// search at the first frame, a head and frames built from it with their checksums right (first
// byte odd): per frame a length (int32, any value), a frame size relation and header bytes.
#include "archive/h5archive.h"
#include "archive/recovery.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <zlib.h>

namespace
{

QString folder;

void removeFolder()
{
    if (!folder.isEmpty()) QDir(folder).removeRecursively();
}

quint32 crc(const QByteArray &b)
{
    return quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(b.constData()),
                         uInt(b.size())));
}

void put32(QByteArray &b, quint32 v)
{
    b.append(reinterpret_cast<const char *>(&v), 4);
}

// A spill file whose head and frame checksums are right, its contents from `in`.
QByteArray build(const uint8_t *in, size_t n)
{
    size_t at = 0;
    auto take = [&](void *out, size_t bytes) {
        std::memset(out, 0, bytes);
        const size_t k = std::min(bytes, n - at);
        if (k) std::memcpy(out, in + at, k);
        at += k;
    };
    QByteArray head("VRTSPL02", 8);
    put32(head, quint32(sizeof(core::ArchiveRecordHeader)));
    put32(head, 7);
    put32(head, 2);
    head.append("kV");
    put32(head, 2);
    head.append("mA");
    put32(head, 0);
    put32(head, 1);
    put32(head, 0);
    put32(head, crc(head));
    QByteArray file = head;
    while (at < n && file.size() < (1 << 22)) {
        core::ArchiveRecordHeader h;
        take(&h, sizeof h);
        quint8 how = 0;
        take(&how, 1);
        // Mostly codes of the length the header says (capped so a frame stays small), else
        // a frame of another size than its record.
        const qint64 codes = how < 200 ? std::clamp<qint64>(h.length, 0, 4096) : qint64(how);
        QByteArray payload(reinterpret_cast<const char *>(&h), sizeof h);
        payload.append(QByteArray(qsizetype(codes * 4), char(how)));
        quint32 size = quint32(payload.size());
        if (how == 255) take(&size, 4);
        put32(file, 0x52544652u);
        put32(file, size);
        file.append(payload);
        put32(file, crc(payload));
    }
    return file;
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
    char name[] = "/tmp/fuzz_spill_XXXXXX";
    if (!::mkdtemp(name)) std::abort();
    folder = QString::fromLocal8Bit(name);
    std::atexit(removeFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content =
        size > 0 && (data[0] & 1)
            ? build(data + 1, size - 1)
            : QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString spill = folder + QStringLiteral("/") + QLatin1String(archive::SpillFileName);
    {
        QFile f(spill);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(content) != content.size())
            std::abort();
    }

    // The reader, and each record again at its offset.
    std::vector<archive::SpillRecord> records;
    archive::SpillReader r;
    if (r.open(spill)) {
        archive::SpillRecord rec;
        qint64 at = r.position();
        while (r.next(rec)) {
            if (rec.h.length < 1 || rec.h.length > core::MaxRecordLength ||
                rec.u.size() != size_t(rec.h.length) || rec.i.size() != size_t(rec.h.length))
                std::abort();
            archive::SpillRecord again;
            QString why;
            if (!archive::ReadSpillRecordAt(spill, at, again, nullptr, &why) || again.u != rec.u ||
                again.i != rec.i)
                std::abort();
            records.push_back(std::move(rec));
            at = r.position();
        }
    }

    // The store, read back.
    const QString h5 = folder + QStringLiteral("/a.h5");
    const archive::ConvertResult c = archive::SpillToH5(spill, h5, 0);
    if (c.ok) {
        archive::ArchiveFile a;
        QString why;
        if (!archive::ReadH5Archive(h5, a, &why) || a.records.size() != records.size())
            std::abort();
        for (size_t k = 0; k < records.size(); ++k)
            if (a.records[k].u != records[k].u || a.records[k].i != records[k].i ||
                a.records[k].h.length != records[k].h.length)
                std::abort();
        QFile::remove(h5);
    } else if (c.error.isEmpty() || QFile::exists(h5)) {
        std::abort();
    }

    // The recovery: an archive, a file kept aside, or (nothing whole in it) nothing.
    const archive::Recovery rec = archive::RecoverSpill(folder);
    if (!rec.found || QFile::exists(spill)) std::abort();
    if (!rec.ok && (rec.keptAs.isEmpty() || !QFile::exists(rec.keptAs))) std::abort();
    if (!rec.ok && QFile::exists(rec.keptAs)) {
        QFile f(rec.keptAs);
        if (!f.open(QIODevice::ReadOnly) || f.readAll() != content) std::abort();
    }
    if (rec.ok && !rec.h5Path.isEmpty() && qint64(records.size()) != rec.records) std::abort();
    if (rec.ok && rec.h5Path.isEmpty() && !records.empty()) std::abort();
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        QFile::remove(folder + u'/' + name);
    return 0;
}
