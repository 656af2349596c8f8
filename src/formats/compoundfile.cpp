/*
 * Assembles in memory a version-3 compound file holding a single stream: a 512-byte header, the
 * padded stream data, one directory sector and the FAT sectors that chain them. dirEntry formats
 * the 128-byte directory records, and put16/put32 store little-endian fields at fixed offsets.
 * BuildCompoundFile lays the sectors out in exactly that order, so the directory's and the FAT's
 * sector numbers follow directly from the stream's sector count.
 */
#include "formats/compoundfile.h"

#include <QtEndian>
#include <vector>

namespace formats
{
namespace
{
constexpr int SectorSize = 512;
constexpr quint32 FreeSect = 0xFFFFFFFF;
constexpr quint32 EndOfChain = 0xFFFFFFFE;
constexpr quint32 FatSect = 0xFFFFFFFD;
constexpr quint32 NoStream = 0xFFFFFFFF;
// The header itself holds this many FAT sector numbers; more FAT sectors would need DIFAT sectors,
// which are never written here.
constexpr int HeaderFatSlots = 109;

void put16(QByteArray &b, int at, quint16 v)
{
    qToLittleEndian(v, b.data() + at);
}
void put32(QByteArray &b, int at, quint32 v)
{
    qToLittleEndian(v, b.data() + at);
}

// One 128-byte directory entry.
QByteArray dirEntry(const QString &name, quint8 type, quint32 child, quint32 start, quint32 size)
{
    QByteArray e(128, '\0');
    // Type 0 is an unused entry: it keeps an all-zero name, and its sibling and child links are
    // set to none.
    if (type == 0) {
        put32(e, 0x44, NoStream);
        put32(e, 0x48, NoStream);
        put32(e, 0x4C, NoStream);
        return e;
    }
    const QString n = name.left(31);
    for (int i = 0; i < n.size(); ++i)
        put16(e, 2 * i, n.at(i).unicode());
    // Name length in bytes, including the terminating zero character; "Root Entry" (10 characters)
    // gives 22.
    put16(e, 0x40, quint16((n.size() + 1) * 2));
    e[0x42] = char(type);
    e[0x43] = 1; // black
    put32(e, 0x44, NoStream);
    put32(e, 0x48, NoStream);
    put32(e, 0x4C, child);
    put32(e, 0x74, start);
    put32(e, 0x78, size);
    return e;
}
} // namespace

QByteArray BuildCompoundFile(const QString &streamName, const QByteArray &stream)
{
    QByteArray data = stream;
    // An empty stream is padded to one full 4096-byte block, and any other stream to the next
    // multiple: 5000 bytes become 8192, which is 16 sectors. This keeps the stream at or above the
    // 4096 cutoff written at 0x38, so it never goes to the mini stream.
    if (data.isEmpty() || data.size() % 4096 != 0)
        data.append(QByteArray(4096 - data.size() % 4096, '\0'));
    const quint32 streamSectors = quint32(data.size() / SectorSize);
    // Sectors: stream, one directory sector, then the FAT that maps all of them.
    quint32 fatSectors = 1;
    // The FAT must also map its own sectors, so the count grows until it covers them all. For
    // example, 16 stream sectors + 1 directory + 1 FAT = 18 entries fit in one 128-entry sector,
    // so fatSectors stays 1.
    while ((streamSectors + 1 + fatSectors + 127) / 128 > fatSectors)
        ++fatSectors;
    // Beyond 109 FAT sectors the header cannot list them all, and an empty array signals that.
    if (fatSectors > HeaderFatSlots) return {};
    const quint32 dirSector = streamSectors;
    const quint32 firstFat = streamSectors + 1;

    QByteArray out(SectorSize, '\0');
    const char signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    out.replace(0, 8, QByteArray(signature, 8));
    put16(out, 0x18, 0x003E);
    put16(out, 0x1A, 0x0003);
    put16(out, 0x1C, 0xFFFE);
    put16(out, 0x1E, 9); // 512-byte sectors
    put16(out, 0x20, 6); // 64-byte mini sectors
    put32(out, 0x2C, fatSectors);
    put32(out, 0x30, dirSector);
    put32(out, 0x38, 4096);
    put32(out, 0x3C, EndOfChain); // no mini FAT
    put32(out, 0x40, 0);
    put32(out, 0x44, EndOfChain); // no DIFAT sectors
    put32(out, 0x48, 0);
    for (int i = 0; i < HeaderFatSlots; ++i)
        put32(out, 0x4C + 4 * i, quint32(i) < fatSectors ? firstFat + quint32(i) : FreeSect);

    out.append(data);

    QByteArray dir;
    // The root's child is entry 1, the stream; the two empty entries fill the directory sector,
    // which holds four 128-byte entries.
    dir.append(dirEntry(QStringLiteral("Root Entry"), 5, 1, EndOfChain, 0));
    dir.append(dirEntry(streamName, 2, NoStream, 0, quint32(data.size())));
    dir.append(dirEntry(QString(), 0, 0, 0, 0));
    dir.append(dirEntry(QString(), 0, 0, 0, 0));
    out.append(dir);

    QByteArray fat(int(fatSectors) * SectorSize, '\0');
    for (int i = 0; i < fat.size() / 4; ++i)
        put32(fat, 4 * i, FreeSect);
    // Stream sectors form a single chain 0, 1, ..., n-1 ending in EndOfChain; the directory is a
    // one-sector chain, and the FAT's own sectors are marked FatSect.
    for (quint32 s = 0; s < streamSectors; ++s)
        put32(fat, int(4 * s), s + 1 < streamSectors ? s + 1 : EndOfChain);
    put32(fat, int(4 * dirSector), EndOfChain);
    for (quint32 f = 0; f < fatSectors; ++f)
        put32(fat, int(4 * (firstFat + f)), FatSect);
    out.append(fat);
    return out;
}

} // namespace formats
