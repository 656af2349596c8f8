/*
 * Builds one worksheet as a BIFF8 "Workbook" stream and wraps it in a compound file.
 * BuildXlsWorkbookStream turns every cell into its record first, and in doing so fills a
 * StringTable with the text cells. Only then does globals write the workbook-wide records,
 * including that table, so that the globals' length is known. That length is patched into the
 * BOUNDSHEET record as the offset of the sheet's BOF, and the sheet records with the buffered
 * cells follow. Every record is a 4-byte header, holding the type and the body length, followed by
 * the body.
 */
#include "formats/xlswriter.h"

#include "formats/compoundfile.h"

#include <QHash>
#include <QLocale>
#include <QtEndian>
#include <cmath>
#include <cstring>

namespace formats
{
namespace
{
// Record types.
enum : quint16 {
    rBOF = 0x0809,
    rEOF = 0x000A,
    rINTERFACEHDR = 0x00E1,
    rMMS = 0x00C1,
    rINTERFACEEND = 0x00E2,
    rWRITEACCESS = 0x005C,
    rCODEPAGE = 0x0042,
    rDSF = 0x0161,
    rWINDOWPROTECT = 0x0019,
    rPROTECT = 0x0012,
    rPASSWORD = 0x0013,
    rWINDOW1 = 0x003D,
    rBACKUP = 0x0040,
    rHIDEOBJ = 0x008D,
    rDATE1904 = 0x0022,
    rCALCPRECISION = 0x000E,
    rBOOKBOOL = 0x00DA,
    rFONT = 0x0031,
    rFORMAT = 0x041E,
    rXF = 0x00E0,
    rSTYLE = 0x0293,
    rBOUNDSHEET = 0x0085,
    rCOUNTRY = 0x008C,
    rSST = 0x00FC,
    rEXTSST = 0x00FF,
    rCONTINUE = 0x003C,
    rCALCMODE = 0x000D,
    rCALCCOUNT = 0x000C,
    rREFMODE = 0x000F,
    rITERATION = 0x0011,
    rDELTA = 0x0010,
    rSAVERECALC = 0x005F,
    rPRINTHEADERS = 0x002A,
    rPRINTGRIDLINES = 0x002B,
    rGRIDSET = 0x0082,
    rGUTS = 0x0080,
    rDEFAULTROWHEIGHT = 0x0225,
    rWSBOOL = 0x0081,
    rDEFCOLWIDTH = 0x0055,
    rCOLINFO = 0x007D,
    rDIMENSIONS = 0x0200,
    rROW = 0x0208,
    rNUMBER = 0x0203,
    rLABELSST = 0x00FD,
    rWINDOW2 = 0x023E,
};
// The largest body one record may carry. SST text beyond it continues in CONTINUE records.
constexpr int MaxRecordData = 8224;
// Cell XF indexes. They match globals, which writes XF 0 and XFs 1-14, then 15 general, 16 number
// and 17 text in this order. Reordering those writes would misformat every cell.
constexpr quint16 XfGeneral = 15, XfNumber = 16, XfText = 17;
// The FORMAT record is written under this index, and XF 16 refers to it.
constexpr quint16 NumberFormatIndex = 164;

// A little-endian byte builder. Each call appends to `b` and returns the builder, so fields chain
// in file order.
class Bytes
{
public:
    QByteArray b;
    Bytes &u8(quint8 v)
    {
        b.append(char(v));
        return *this;
    }
    Bytes &u16(quint16 v)
    {
        char c[2];
        qToLittleEndian(v, c);
        b.append(c, 2);
        return *this;
    }
    Bytes &u32(quint32 v)
    {
        char c[4];
        qToLittleEndian(v, c);
        b.append(c, 4);
        return *this;
    }
    // The double's bit pattern is copied unchanged and stored little-endian.
    Bytes &f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        char c[8];
        qToLittleEndian(bits, c);
        b.append(c, 8);
        return *this;
    }
    Bytes &raw(const QByteArray &r)
    {
        b.append(r);
        return *this;
    }
};

// True when every UTF-16 unit is at most 0xFF, so one byte per character is enough.
bool fitsLatin1(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() > 0xFF) return false;
    return true;
}

// The characters with their flags byte: 8-bit where every character allows it.
QByteArray stringChars(const QString &s)
{
    // A flags byte of 0 is followed by one byte per character, 1 by two bytes per character. "Uµ"
    // gives 00 55 B5, while "Ω" (U+03A9) gives 01 A9 03.
    Bytes o;
    if (fitsLatin1(s)) {
        o.u8(0);
        for (QChar c : s)
            o.u8(quint8(c.unicode()));
    } else {
        o.u8(1);
        for (QChar c : s)
            o.u16(c.unicode());
    }
    return o.b;
}

// XLUnicodeString (16-bit count) and ShortXLUnicodeString (8-bit count).
QByteArray longString(const QString &s)
{
    // Both forms cut the text to 255 UTF-16 units. A long string is therefore at most 2 + 1 + 510
    // = 513 bytes.
    const QString t = s.left(255);
    return Bytes().u16(quint16(t.size())).raw(stringChars(t)).b;
}
QByteArray shortString(const QString &s)
{
    const QString t = s.left(255);
    return Bytes().u8(quint8(t.size())).raw(stringChars(t)).b;
}

// Writes the 4-byte header, then the body. This is why positions of a body's first byte elsewhere
// are record start + 4.
void record(QByteArray &stream, quint16 type, const QByteArray &body)
{
    Bytes h;
    h.u16(type).u16(quint16(body.size()));
    stream.append(h.b);
    stream.append(body);
}

// `kind` tells the globals (0x0005 at its call) from the worksheet (0x0010).
QByteArray bof(quint16 kind)
{
    return Bytes().u16(0x0600).u16(kind).u16(0x0DBB).u16(0x07CC).u32(0).u32(0x06).b;
}

// globals writes this same Arial record four times.
QByteArray font()
{
    return Bytes()
        .u16(200)
        .u16(0)
        .u16(0x7FFF)
        .u16(400)
        .u16(0)
        .u8(0)
        .u8(0)
        .u8(0)
        .u8(0)
        .raw(shortString(QStringLiteral("Arial")))
        .b;
}

// Alignment byte: horizontal in bits 0-2, vertical "bottom" (2) in bits 4-6.
QByteArray xf(quint16 format, bool style, quint8 horizontal, quint8 usedAttributes)
{
    // `style` chooses the form used for XFs 0-14, and the cell XFs 15-17 pass false.
    // `usedAttributes` is written as given by each call.
    Bytes o;
    o.u16(0).u16(format).u16(style ? 0xFFF5 : 0x0001);
    o.u8(quint8(horizontal | 0x20)).u8(0).u8(0).u8(usedAttributes);
    o.u32(0).u32(0).u16(0x20C0);
    return o.b;
}

// The seven characters are replaced by "_", then the name is cut to 31 characters, and an empty
// name becomes "Sheet1". For example, "U/I [V]" becomes "U_I _V_".
QByteArray sheetName(const QString &name)
{
    QString n = name;
    for (QChar bad : {u'[', u']', u':', u'*', u'?', u'/', u'\\'})
        n.replace(bad, u'_');
    n = n.left(31);
    return n.isEmpty() ? QByteArrayLiteral("Sheet1") : n.toUtf8();
}

// Shared strings with their SST and EXTSST records; `at` is the SST's offset in the stream.
struct StringTable {
    // Texts in first-seen order, so a text's position here is its SST index.
    QStringList unique;
    QHash<QString, quint32> index;
    // Counts every add, duplicates included; SST stores it beside the unique count. For example,
    // "a", "b", "a" gives total 3, two unique texts and indexes 0, 1, 0.
    quint32 total = 0;

    quint32 add(const QString &s)
    {
        ++total;
        auto it = index.constFind(s);
        if (it != index.constEnd()) return *it;
        const quint32 i = quint32(unique.size());
        unique << s;
        index.insert(s, i);
        return i;
    }

    // Appends SST, any CONTINUE records and EXTSST to `stream`. Every eighth string gets an EXTSST
    // entry with its offset in the stream and its offset within its record, header included. This
    // means `stream` must already hold everything that precedes the SST in the final stream.
    void write(QByteArray &stream) const
    {
        constexpr int PerBucket = 8;
        struct Pos {
            quint32 streamPos;
            quint16 inRecord;
        };
        QList<Pos> bucketStarts;
        // Strings go whole into a record; one that does not fit starts a CONTINUE.
        QByteArray body = Bytes().u32(total).u32(quint32(unique.size())).b;
        quint16 type = rSST;
        auto flush = [&] {
            record(stream, type, body);
            body.clear();
            type = rCONTINUE;
        };
        for (int i = 0; i < unique.size(); ++i) {
            const QByteArray s = longString(unique.at(i));
            // The flush happens before the bucket position is taken, so an entry points into the
            // record that really holds the string. At 513 bytes at most, a string always fits into
            // a fresh record.
            if (body.size() + s.size() > MaxRecordData) flush();
            if (i % PerBucket == 0)
                bucketStarts << Pos{quint32(stream.size() + 4 + body.size()),
                                    quint16(4 + body.size())};
            body.append(s);
        }
        // Writes the last record. Without any strings, SST carries only the two counts.
        flush();
        Bytes ext;
        ext.u16(PerBucket);
        for (const Pos &p : bucketStarts)
            ext.u32(p.streamPos).u16(p.inRecord).u16(0);
        record(stream, rEXTSST, ext.b);
    }
};

// Writes the globals substream. `boundSheetPos` receives the position of BOUNDSHEET's offset
// field, written as 0 here, for the caller to patch. Globals start the stream, so offsets inside
// `s` are already offsets in the final stream.
QByteArray globals(const XlsSheet &sheet, const StringTable &sst, int *boundSheetPos)
{
    QByteArray s;
    record(s, rBOF, bof(0x0005));
    record(s, rINTERFACEHDR, Bytes().u16(1200).b);
    record(s, rMMS, Bytes().u16(0).b);
    record(s, rINTERFACEEND, {});
    // The name is cut to 100 characters and spaces pad the body. For example, "vrt900" takes 2 + 1
    // + 6 = 9 bytes, followed by 103 spaces, making 112.
    QByteArray access = longString(sheet.generator.left(100));
    access.append(QByteArray(112 - access.size(), ' '));
    record(s, rWRITEACCESS, access);
    record(s, rCODEPAGE, Bytes().u16(1200).b);
    record(s, rDSF, Bytes().u16(0).b);
    record(s, rWINDOWPROTECT, Bytes().u16(0).b);
    record(s, rPROTECT, Bytes().u16(0).b);
    record(s, rPASSWORD, Bytes().u16(0).b);
    record(s, rWINDOW1,
           Bytes()
               .u16(0x0168)
               .u16(0x001E)
               .u16(0x3A5C)
               .u16(0x23BE)
               .u16(0x0038)
               .u16(0)
               .u16(0)
               .u16(1)
               .u16(0x0258)
               .b);
    record(s, rBACKUP, Bytes().u16(0).b);
    record(s, rHIDEOBJ, Bytes().u16(0).b);
    record(s, rDATE1904, Bytes().u16(0).b);
    record(s, rCALCPRECISION, Bytes().u16(1).b);
    record(s, rBOOKBOOL, Bytes().u16(0).b);
    for (int i = 0; i < 4; ++i)
        record(s, rFONT, font());
    // For example, 4 decimals give "0.0000", 0 or fewer give "0", and more than 30 decimals are
    // capped at 30 zeros.
    const QString numberFormat =
        sheet.decimals > 0 ? QStringLiteral("0.") + QString(qMin(sheet.decimals, 30), u'0')
                           : QStringLiteral("0");
    record(s, rFORMAT, Bytes().u16(NumberFormatIndex).raw(longString(numberFormat)).b);
    record(s, rXF, xf(0, true, 0, 0x00));
    for (int i = 1; i < 15; ++i)
        record(s, rXF, xf(0, true, 0, 0xF4));
    record(s, rXF, xf(0, false, 0, 0x00));                 // 15 general
    record(s, rXF, xf(NumberFormatIndex, false, 3, 0x14)); // 16 number, right
    record(s, rXF, xf(0, false, 1, 0x10));                 // 17 text, left
    record(s, rSTYLE, Bytes().u16(0x8000).u8(0).u8(0xFF).b);
    *boundSheetPos = int(s.size()) + 4;
    record(s, rBOUNDSHEET,
           Bytes()
               .u32(0)
               .u8(0)
               .u8(0)
               .raw(shortString(QString::fromUtf8(sheetName(sheet.sheetName))))
               .b);
    record(s, rCOUNTRY, Bytes().u16(49).u16(49).b);
    // Possible only because every cell record was built first; a text added after this point would
    // carry an index the file does not hold.
    sst.write(s);
    record(s, rEOF, {});
    return s;
}

// Returns a complete record, header included, so the caller appends it directly. Title cells are
// always shared text in XF 15. Other cells become NUMBER in XF 16 when XlsCellNumber accepts them
// ("1,5" → 1.5), and otherwise LABELSST in XF 17.
QByteArray cellRecord(quint16 row, quint16 col, const QString &text, StringTable &sst, bool title)
{
    if (!title) {
        if (const std::optional<double> v = XlsCellNumber(text))
            return Bytes().u16(rNUMBER).u16(14).u16(row).u16(col).u16(XfNumber).f64(*v).b;
    }
    const quint32 i = sst.add(text);
    return Bytes()
        .u16(rLABELSST)
        .u16(10)
        .u16(row)
        .u16(col)
        .u16(title ? XfGeneral : XfText)
        .u32(i)
        .b;
}

// A complete ROW record spanning columns 0 to `columns`. The last field carries XfGeneral in its
// upper 16 bits.
QByteArray rowRecord(quint16 row, quint16 columns)
{
    Bytes o;
    o.u16(rROW).u16(16).u16(row).u16(0).u16(columns).u16(0x00FF).u16(0).u16(0);
    o.u32(0x00000100u | (quint32(XfGeneral) << 16));
    return o.b;
}
} // namespace

// Every comma becomes a point before a C-locale conversion. "1,5" reads as 1.5, but "1.234,5"
// becomes "1.234.5" and fails, so it stays text. An empty text or a non-finite value also stays
// text.
std::optional<double> XlsCellNumber(const QString &text)
{
    QString t = text;
    t.replace(u',', u'.');
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The title row plus the data rows may not exceed 65535 rows; more gives an empty result. The
// column count is the widest of the titles and the rows, capped at 256, and cells beyond it are
// dropped.
QByteArray BuildXlsWorkbookStream(const XlsSheet &sheet)
{
    constexpr int MaxRows = 65535;
    if (sheet.rows.size() + 1 > MaxRows) return {};
    int columns = int(sheet.titles.size());
    for (const QStringList &r : sheet.rows)
        columns = qMax(columns, int(r.size()));
    columns = qMin(columns, 256);

    // Cells first: the shared string table must be complete before the globals are written.
    StringTable sst;
    QByteArray cells;
    const int rowCount = int(sheet.rows.size()) + 1;
    for (int r = 0; r < rowCount; ++r) {
        const QStringList &texts = r == 0 ? sheet.titles : sheet.rows.at(r - 1);
        // qMax keeps at least one column, so a sheet without cells still declares column 0.
        cells.append(rowRecord(quint16(r), quint16(qMax(1, columns))));
        for (int c = 0; c < qMin(int(texts.size()), columns); ++c)
            cells.append(cellRecord(quint16(r), quint16(c), texts.at(c), sst, r == 0));
    }

    int boundSheetPos = 0;
    QByteArray stream = globals(sheet, sst, &boundSheetPos);
    // The globals' length is the offset where the sheet's BOF starts, and BOUNDSHEET must point at
    // it.
    qToLittleEndian(quint32(stream.size()), stream.data() + boundSheetPos);

    QByteArray &s = stream;
    record(s, rBOF, bof(0x0010));
    record(s, rCALCMODE, Bytes().u16(1).b);
    record(s, rCALCCOUNT, Bytes().u16(100).b);
    record(s, rREFMODE, Bytes().u16(1).b);
    record(s, rITERATION, Bytes().u16(0).b);
    record(s, rDELTA, Bytes().f64(0.001).b);
    record(s, rSAVERECALC, Bytes().u16(1).b);
    record(s, rPRINTHEADERS, Bytes().u16(0).b);
    record(s, rPRINTGRIDLINES, Bytes().u16(0).b);
    record(s, rGRIDSET, Bytes().u16(1).b);
    record(s, rGUTS, Bytes().u16(0).u16(0).u16(0).u16(0).b);
    record(s, rDEFAULTROWHEIGHT, Bytes().u16(0).u16(0x00FF).b);
    record(s, rWSBOOL, Bytes().u16(0x04C1).b);
    record(s, rDEFCOLWIDTH, Bytes().u16(8).b);
    // Covers the titled columns only. The width is in 1/256 of a character, so 10 becomes 2560,
    // and values are clamped to 0-255 characters first.
    if (!sheet.titles.isEmpty())
        record(s, rCOLINFO,
               Bytes()
                   .u16(0)
                   .u16(quint16(sheet.titles.size() - 1))
                   .u16(quint16(qBound(0, sheet.columnWidthChars, 255) * 256))
                   .u16(XfGeneral)
                   .u16(0)
                   .u16(0)
                   .b);
    // Rows 0 to rowCount and columns 0 to max(1, columns), with the end values excluded.
    record(s, rDIMENSIONS,
           Bytes().u32(0).u32(quint32(rowCount)).u16(0).u16(quint16(qMax(1, columns))).u16(0).b);
    // The rows and cells go between DIMENSIONS and WINDOW2.
    s.append(cells);
    record(s, rWINDOW2,
           Bytes().u16(0x06B6).u16(0).u16(0).u16(64).u16(0).u16(0).u16(0).u16(0).u16(0).b);
    record(s, rEOF, {});
    return stream;
}

QByteArray BuildXlsFile(const XlsSheet &sheet)
{
    const QByteArray stream = BuildXlsWorkbookStream(sheet);
    // An oversized sheet yields an empty file rather than a compound file without a stream.
    if (stream.isEmpty()) return {};
    return BuildCompoundFile(QStringLiteral("Workbook"), stream);
}

} // namespace formats
