// The archive's files: records in → spill file → `<stem>.h5` → read back bit for bit, by our
// reader, by h5py and by h5dump; a spill file cut or damaged keeps every record before the
// damage; a spill file left behind is recovered as an archive of its own.
#include "archive/h5archive.h"
#include "archive/recovery.h"
#include "runtime/codec1252.h"
#include "support_records.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <zlib.h>

using namespace archivetest;

namespace
{

// The settings of a series as the program INI holds them (code page 1252, CR LF).
const QByteArray Settings = runtime::toCp1252(
    QStringLiteral("[Programm]\r\nMAxMethode=2\r\nKompensation=Nein\r\nTitel=Prüfling µ 5 °C\r\n"));

// Writes a spill file under the fixed spill name in `folder`, with one record per entry of
// `lengths`, and returns its path. It returns an empty string if opening or any append fails, so
// callers check `isEmpty()`. The head always carries units kV and µA, element 3, negative polarity
// and the code page 1252 settings, and the tests compare against these.
QString writeSpill(const QString &folder, quint32 series, const QList<int> &lengths,
                   const QString &elementId = {})
{
    // The fixed name lets `RecoverSpill`, given only the folder, find this file.
    const QString path = folder + QStringLiteral("/") + QLatin1String(archive::SpillFileName);
    archive::SpillWriter w;
    archive::SpillInfo info;
    info.series = series;
    info.unitU = QStringLiteral("kV");
    info.unitI = QStringLiteral("µA");
    info.settings = Settings;
    info.element = 3;
    info.negativePolarity = true;
    info.elementId = elementId;
    if (!w.open(path, info)) return QString();
    // Both buffers are sized for 50000 samples, the longest length any row here uses. `Fill`
    // writes only the first `lengths[k]` codes of each.
    std::vector<quint16> u(50000), i(50000);
    for (int k = 0; k < lengths.size(); ++k) {
        Fill(quint32(k), lengths[k], u.data(), i.data());
        // The loop index is also the header's record number, so `SameRecord(…, quint32(k), …)` can
        // check each record later against its position.
        if (!w.append(Header(series, quint32(k), lengths[k]), u.data(), i.data())) return QString();
    }
    return path;
}

// Returns an empty array when the file cannot be opened, which looks the same as an empty file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What h5py sees: attributes, the table's columns and every record's codes.
const char *PythonReader = R"(
import h5py, json, math, sys
f = h5py.File(sys.argv[1], 'r')
def plain(v):
    if isinstance(v, bytes): return v.decode('utf-8')
    v = v.item() if hasattr(v, 'item') else v
    return 'nan' if isinstance(v, float) and math.isnan(v) else v
t = f['Aufzeichnungen'][:]
n = len(t)
print(json.dumps({
  'attrs': {k: plain(v) for k, v in f.attrs.items()},
  'columns': list(t.dtype.names),
  'rows': [[plain(r[c]) for c in t.dtype.names] for r in t],
  'u': [f['U'][k, :int(t['length'][k])].tolist() for k in range(n)],
  'i': [f['I'][k, :int(t['length'][k])].tolist() for k in range(n)],
  'chunks': list(f['U'].chunks), 'compression': f['U'].compression, 'shuffle': f['U'].shuffle,
  'unit': plain(f['U'].attrs['value'])}))
)";

} // namespace

// Qt Test runs each private slot as one test. A slot named `x_data` supplies the rows that
// `QFETCH` reads in slot `x`, one run per row.
class TstArchiveFile : public QObject
{
    Q_OBJECT
private slots:
    // `missing` is handed to `SpillToH5` unchanged and must come back both as
    // `ArchiveFile::missing` and as the `missing_records` attribute. An empty `lengths` checks a
    // series that stored nothing.
    void roundTrip_data()
    {
        QTest::addColumn<QList<int>>("lengths");
        QTest::addColumn<quint64>("missing");
        QTest::newRow("three records, the last one shorter")
            << QList<int>{5000, 5000, 1200} << quint64(2);
        QTest::newRow("one record of the longest length") << QList<int>{50000} << quint64(0);
        QTest::newRow("a series without records") << QList<int>{} << quint64(7);
    }
    void roundTrip()
    {
        QFETCH(QList<int>, lengths);
        QFETCH(quint64, missing);
        QTemporaryDir tmp;
        // The element's ID as a label gives it: a slash, a space, code page 1252 letters.
        const QString id = QStringLiteral("Los7/s3 Ä€");
        // Series 4 is what the reader, h5py and the table rows are later checked against.
        const QString spill = writeSpill(tmp.path(), 4, lengths, id);
        QVERIFY(!spill.isEmpty());
        const QString h5 = tmp.filePath(QStringLiteral("Varistor_0004.h5"));
        // Converts the finished spill file into the `.h5` and records the `missing` count in it.
        const archive::ConvertResult c = archive::SpillToH5(spill, h5, missing);
        QVERIFY2(c.ok, qPrintable(c.error));
        QCOMPARE(c.records, qint64(lengths.size()));
        // Every frame was written whole, so nothing may be reported as torn.
        QCOMPARE(c.tornBytes, qint64(0));
        // Written under a temp name and renamed: nothing else is left in the folder.
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files).size(), 2);

        // Our reader.
        archive::ArchiveFile a;
        QString error;
        // On failure `ReadH5Archive` returns false and puts its reason in `error`, which becomes
        // the test message.
        QVERIFY2(archive::ReadH5Archive(h5, a, &error), qPrintable(error));
        QCOMPARE(a.info.series, 4u);
        QCOMPARE(a.missing, missing);
        QCOMPARE(a.info.unitU, QStringLiteral("kV"));
        QCOMPARE(a.info.unitI, QStringLiteral("µA"));
        QCOMPARE(a.info.settings, Settings);
        QCOMPARE(a.info.element, 3);
        QCOMPARE(a.info.elementId, id);
        QVERIFY(a.info.negativePolarity);
        // `writeSpill` never sets `acMode`, so it must read back as false.
        QVERIFY(!a.info.acMode);
        QCOMPARE(a.records.size(), size_t(lengths.size()));
        for (int k = 0; k < lengths.size(); ++k)
            QVERIFY2(SameRecord(a.records[size_t(k)], 4, quint32(k), lengths[k], &error),
                     qPrintable(error));

        // h5py.
        QProcess py;
        // Needs python3 at this fixed path with h5py installed. The script's JSON on stdout is the
        // only channel back.
        py.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(PythonReader), h5});
        // Allows two minutes, since a 50000-sample record is printed as full JSON lists for both U
        // and I.
        QVERIFY(py.waitForFinished(120000));
        // Shows the script's stderr, such as a Python traceback, as the failure message.
        QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
        const QJsonObject o = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
        QVERIFY(!o.isEmpty());
        const QJsonObject at = o[QStringLiteral("attrs")].toObject();
        QCOMPARE(at[QStringLiteral("series")].toInt(), 4);
        QCOMPARE(at[QStringLiteral("records")].toInt(), lengths.size());
        QCOMPARE(at[QStringLiteral("missing_records")].toInt(), int(missing));
        QCOMPARE(at[QStringLiteral("unit_u")].toString(), QStringLiteral("kV"));
        QCOMPARE(at[QStringLiteral("unit_i")].toString(), QStringLiteral("µA"));
        QCOMPARE(at[QStringLiteral("element")].toInt(), 3);
        QCOMPARE(at[QStringLiteral("ac_mode")].toInt(), 0);
        QCOMPARE(at[QStringLiteral("negative_polarity")].toInt(), 1);
        QCOMPARE(at[QStringLiteral("settings")].toString(),
                 QStringLiteral("[Programm]\r\nMAxMethode=2\r\nKompensation=Nein\r\n"
                                "Titel=Prüfling µ 5 °C\r\n"));
        QCOMPARE(o[QStringLiteral("unit")].toString(),
                 QStringLiteral("(code - offset_u) * factor_u in kV"));
        QCOMPARE(o[QStringLiteral("compression")].toString(), QStringLiteral("gzip"));
        QVERIFY(o[QStringLiteral("shuffle")].toBool());
        // An empty series expects a chunk width of 1, because HDF5 chunk dimensions cannot be
        // zero. For {5000, 5000, 1200} the chunks must be {1, 5000}.
        const int longest =
            lengths.isEmpty() ? 1 : *std::max_element(lengths.begin(), lengths.end());
        QCOMPARE(o[QStringLiteral("chunks")].toArray(), (QJsonArray{1, longest}));
        // The order matters: the row checks below address fields by position in this list, for
        // example 16 for `capacitance_pf`.
        const QStringList columns{
            "index",          "time_ns",       "sample_frequency", "length",
            "range_u",        "range_i",       "offset_u",         "offset_i",
            "factor_u",       "factor_i",      "setpoint",         "max_index",
            "u_max",          "i_max",         "max_methode",      "compensation_mark",
            "capacitance_pf", "code_bottom_u", "code_top_u",       "code_bottom_i",
            "code_top_i",     "limit_u",       "limit_i"};
        QCOMPARE(o[QStringLiteral("columns")].toVariant().toStringList(), columns);
        const QJsonArray rows = o[QStringLiteral("rows")].toArray();
        const QJsonArray us = o[QStringLiteral("u")].toArray(),
                         is = o[QStringLiteral("i")].toArray();
        QCOMPARE(rows.size(), lengths.size());
        // Columns 4, 5, 9, 14, 15, 19 and 21 are not compared value by value. Only their presence
        // is checked, through the column list.
        for (int k = 0; k < lengths.size(); ++k) {
            const core::ArchiveRecordHeader e = Header(4, quint32(k), lengths[k]);
            const QJsonArray r = rows[k].toArray();
            QCOMPARE(r[0].toInteger(), qint64(k));
            QCOMPARE(r[1].toInteger(), e.timeNs);
            QCOMPARE(r[2].toDouble(), e.sampleFrequency);
            QCOMPARE(r[3].toInt(), lengths[k]);
            QCOMPARE(r[6].toInt(), e.offsetU);
            QCOMPARE(r[7].toInt(), e.offsetI);
            // `factor_u` is compared as float, so a double from JSON that was widened from the
            // stored float still matches `e.fU`.
            QCOMPARE(float(r[8].toDouble()), e.fU);
            QCOMPARE(r[10].toDouble(), e.setpoint);
            QCOMPARE(r[11].toInt(), e.maxIndex);
            QCOMPARE(r[12].toDouble(), e.uMax);
            QCOMPARE(r[13].toDouble(), e.iMax);
            // Odd records carry a capacitance. Even ones hold NaN, which the script prints as the
            // string "nan" because JSON has no NaN. For example, record 0 expects "nan" and record
            // 1 expects `e.capacitancePf`.
            if (k % 2)
                QCOMPARE(r[16].toDouble(), e.capacitancePf);
            else
                QCOMPARE(r[16].toString(), QStringLiteral("nan"));
            // These expected values follow the index: record 2 must show `code_top_u` 4098 and
            // `limit_i` 2.5.
            QCOMPARE(r[17].toInt(), -1);
            QCOMPARE(r[18].toInt(), 4096 + k);
            QCOMPARE(r[20].toInt(), 65535);
            QCOMPARE(r[22].toDouble(), 0.5 + k);
            const QJsonArray u = us[k].toArray(), i = is[k].toArray();
            QCOMPARE(u.size(), lengths[k]);
            for (int s = 0; s < lengths[k]; ++s) {
                if (u[s].toInt() != CodeU(quint32(k), s) || i[s].toInt() != CodeI(quint32(k), s))
                    QFAIL(qPrintable(QStringLiteral("h5py: record %1, code %2").arg(k).arg(s)));
            }
        }

        // h5dump: the layout and the filters as the HDF5 tools see them.
        QProcess dump;
        // With `-H` only the header is printed, not data. With `-p` dataset properties such as
        // chunking and filters are included, which the checks below search for.
        dump.start(QStringLiteral("h5dump"), {QStringLiteral("-p"), QStringLiteral("-H"), h5});
        QVERIFY(dump.waitForFinished(60000));
        QCOMPARE(dump.exitCode(), 0);
        const QString d = QString::fromUtf8(dump.readAllStandardOutput());
        QVERIFY2(d.contains(QStringLiteral("DATASET \"U\"")) &&
                     d.contains(QStringLiteral("DATASET \"I\"")) &&
                     d.contains(QStringLiteral("DATASET \"Aufzeichnungen\"")),
                 qPrintable(d));
        QVERIFY2(d.contains(QStringLiteral("CHUNKED ( 1, %1 )").arg(longest)), qPrintable(d));
        QVERIFY2(d.contains(QStringLiteral("SHUFFLE")), qPrintable(d));
        QVERIFY2(d.contains(QStringLiteral("COMPRESSION DEFLATE")), qPrintable(d));
        // Codes must be stored as little-endian unsigned 16-bit.
        QVERIFY2(d.contains(QStringLiteral("H5T_STD_U16LE")), qPrintable(d));
        if (!lengths.isEmpty()) {
            // One code as h5dump prints it: record 1's first voltage code (or record 0's).
            const int k = lengths.size() > 1 ? 1 : 0;
            QProcess one;
            // The subset starts at (k, 0) with the default stride and a count of 1 by 1, so
            // exactly one code is dumped. `-y` drops the indices and `-w0` disables line wrapping,
            // leaving a bare `DATA { value }`.
            one.start(QStringLiteral("h5dump"),
                      {QStringLiteral("-d"), QStringLiteral("/U[%1,0;;1,1]").arg(k),
                       QStringLiteral("-y"), QStringLiteral("-w0"), h5});
            QVERIFY(one.waitForFinished(60000));
            const QString v = QString::fromUtf8(one.readAllStandardOutput());
            // The expected codes are literals rather than `CodeU`, and any whitespace around the
            // value is accepted.
            const QRegularExpression data(
                QStringLiteral("DATA \\{\\s*%1\\s*\\}").arg(k ? 7919 : 0));
            QVERIFY2(data.match(v).hasMatch(), qPrintable(v));
        }
    }

    // A spill file cut by a kill, or damaged, keeps every record before the damage.
    void damagedSpill_data()
    {
        QTest::addColumn<QString>("damage");
        // Counted back from the end of the file, so a value of 0 means cutting nothing.
        QTest::addColumn<qint64>("where"); // bytes before the end of the file
        QTest::addColumn<int>("kept");
        // Five records of 1000 samples: one frame is 8 + header + 4000 + 4 bytes.
        QTest::newRow("cut in the last record's codes") << "cut" << qint64(1000) << 4;
        QTest::newRow("cut in the last record's checksum") << "cut" << qint64(2) << 4;
        QTest::newRow("cut after the last record") << "cut" << qint64(0) << 5;
        QTest::newRow("last checksum wrong") << "flip" << qint64(1) << 4;
        // Frames 3 and 4 fill the last 8296 bytes, so 100 bytes further back lies 4048 bytes into
        // the third frame. After 8 bytes of lead and 136 of header, that is 3904 bytes into its
        // 4000 bytes of codes, so 2 records remain.
        QTest::newRow("a code of the third record wrong") << "flip" << qint64(2 * 4148 + 100) << 2;
    }
    void damagedSpill()
    {
        QFETCH(QString, damage);
        QFETCH(qint64, where);
        QFETCH(int, kept);
        // Pins the header size at 136 bytes. Every offset in the rows above depends on it, and
        // this fails first if the header struct changes.
        QCOMPARE(qint64(sizeof(core::ArchiveRecordHeader)), qint64(4148 - 8 - 4000 - 4));
        QTemporaryDir tmp;
        const QString spill = writeSpill(tmp.path(), 9, {1000, 1000, 1000, 1000, 1000});
        QByteArray b = readAll(spill);
        // The file head comes before the five frames, so the file is longer than the frames alone.
        QVERIFY(b.size() > 5 * 4148);
        if (damage == QLatin1String("cut"))
            b.chop(where);
        else
            b[b.size() - where] = char(b[b.size() - where] ^ 0x10);
        QFile f(spill);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(b);
        f.close();

        archive::SpillReader r;
        QVERIFY(r.open(spill));
        archive::SpillRecord rec;
        int n = 0;
        QString why;
        // `next` returns false both at a clean end and at the first damaged frame. `tornBytes`
        // tells the two apart.
        while (r.next(rec)) {
            QVERIFY2(SameRecord(rec, 9, quint32(n), 1000, &why), qPrintable(why));
            ++n;
        }
        QCOMPARE(n, kept);
        // Torn bytes must be reported exactly when a record was lost. A cut of 0 bytes reports
        // none.
        QCOMPARE(r.tornBytes() > 0, kept < 5);
    }

    // Each frame is found again where the writer says it starts, also after the file was
    // opened again to append (the writer thread stopped and started within a series).
    void frameOffsets()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("s.spill"));
        archive::SpillWriter w;
        archive::SpillInfo info;
        info.series = 2;
        // Only the series is set, since this test is about offsets, not the head's contents.
        QVERIFY(w.open(path, info));
        std::vector<quint16> u(300), i(300);
        QList<qint64> at;
        for (quint32 k = 0; k < 4; ++k) {
            // Closes after two frames and reopens to append, as a stopped and restarted writer
            // thread would.
            if (k == 2) {
                w.close();
                QVERIFY(w.reopen(path));
            }
            Fill(k, 300, u.data(), i.data());
            QVERIFY(w.append(Header(2, k, 300), u.data(), i.data()));
            // The offset of the frame just appended, where `ReadSpillRecordAt` must find it.
            at << w.lastFrameOffset();
        }
        w.close();
        QCOMPARE(at[1] - at[0], at[3] - at[2]); // frames of one size
        QCOMPARE(at[2], at[1] + (at[1] - at[0]));
        for (quint32 k = 0; k < 4; ++k) {
            archive::SpillRecord rec;
            QString why;
            // Reads one frame directly at its offset, with no pass over the frames before it. The
            // fourth argument is not needed here and is passed as nullptr.
            QVERIFY2(archive::ReadSpillRecordAt(path, at[qsizetype(k)], rec, nullptr, &why),
                     qPrintable(why));
            QVERIFY2(SameRecord(rec, 2, k, 300, &why), qPrintable(why));
        }
    }

    // A spill file of the first version (no element in its head), as a program of that version
    // leaves it when killed, is still read: its records whole, the element unknown.
    void firstVersionSpill()
    {
        QTemporaryDir tmp;
        const QString spill = writeSpill(tmp.path(), 6, {700, 900});
        QByteArray b = readAll(spill);
        // The head: magic, header size, series, units and settings with their sizes, then
        // element and flags (8 bytes), the element's ID with its size (none here: 4 bytes) and
        // the head's CRC.
        const qsizetype settingsEnd = 8 + 4 + 4 + (4 + 2) + (4 + 3) + (4 + Settings.size());
        QCOMPARE(b.left(8), QByteArray("VRTSPL03"));
        QByteArray head = b.left(settingsEnd);
        head.replace(0, 8, QByteArray("VRTSPL01"));
        // The head's CRC is recomputed with zlib's crc32, seeded by `crc32(0, Z_NULL, 0)`, over
        // the altered head so the reader accepts it.
        const quint32 c =
            quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(head.constData()),
                          uInt(head.size())));
        // Old head plus new CRC, then the rest of the file. The element and flags (8 bytes), the
        // ID size (4 bytes) and the current CRC (4 bytes) are skipped.
        const QByteArray old = head + QByteArray(reinterpret_cast<const char *>(&c), 4) +
                               b.mid(settingsEnd + 8 + 4 + 4);
        QFile f(spill);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(old);
        f.close();

        archive::SpillReader r;
        QVERIFY2(r.open(spill), qPrintable(r.error()));
        QCOMPARE(r.info().series, 6u);
        QCOMPARE(r.info().settings, Settings);
        // A head without an element yields element -1.
        QCOMPARE(r.info().element, -1);
        archive::SpillRecord rec;
        QString why;
        QVERIFY(r.next(rec));
        QVERIFY2(SameRecord(rec, 6, 0, 700, &why), qPrintable(why));
        QVERIFY(r.next(rec));
        QVERIFY2(SameRecord(rec, 6, 1, 900, &why), qPrintable(why));
        // Exactly the two records are returned, with nothing torn after them.
        QVERIFY(!r.next(rec));
        QCOMPARE(r.tornBytes(), qint64(0));
    }

    // A spill file found at start becomes "Wiederhergestellt_….h5"; one without a complete
    // record goes; a file that is no spill file is kept under another name.
    void recovery_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: three records, the fourth torn
        QTest::addColumn<bool>("archive");
        QTest::addColumn<bool>("kept");
        QTest::newRow("three records and a torn one") << QByteArray() << true << false;
        QTest::newRow("killed while its head was written") << QByteArray("VRTSP") << false << false;
        QTest::newRow("an empty file") << QByteArray("") << false << false;
        QTest::newRow("a file of another kind")
            << QByteArray("Hallo Welt, kein Archiv") << false << true;
    }
    void recovery()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, archive);
        QFETCH(bool, kept);
        QTemporaryDir tmp;
        const QString spill = writeSpill(tmp.path(), 2, {3000, 3000, 3000, 3000});
        QVERIFY(!spill.isEmpty());
        QFile f(spill);
        if (QTest::currentDataTag() == QByteArray("three records and a torn one")) {
            // Each frame holds 3000 samples: 8 + 136 + 12000 + 4 = 12148 bytes. Cutting 5000 bytes
            // from the end lands in the fourth frame, leaving three whole records.
            QVERIFY(f.resize(f.size() - 5000));
        } else {
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(content);
            f.close();
        }
        // Recovery looks in the folder for the spill file under its fixed name.
        const archive::Recovery r = archive::RecoverSpill(tmp.path());
        QVERIFY(r.found);
        // Recovery counts as failed only when the file had to be kept aside. A file with no
        // complete record is removed and still counts as ok.
        QCOMPARE(r.ok, !kept);
        // The spill file under its own name must be gone in every row, so the next start does not
        // meet it again.
        QVERIFY(!QFile::exists(spill));
        QCOMPARE(!r.h5Path.isEmpty(), archive);
        QCOMPARE(!r.keptAs.isEmpty(), kept);
        if (kept) QCOMPARE(readAll(r.keptAs), content);
        const QStringList files = QDir(tmp.path()).entryList(QDir::Files);
        // At most one file may remain: the recovered archive or the renamed original, never both.
        QCOMPARE(files.size(), archive || kept ? 1 : 0);
        if (!archive) return;
        QVERIFY2(QFileInfo(r.h5Path).fileName().startsWith(QStringLiteral("Wiederhergestellt_")),
                 qPrintable(r.h5Path));
        QCOMPARE(r.records, qint64(3));
        // The fourth record's partial frame must be counted as torn bytes.
        QVERIFY(r.tornBytes > 0);
        archive::ArchiveFile a;
        QString error;
        QVERIFY2(archive::ReadH5Archive(r.h5Path, a, &error), qPrintable(error));
        QCOMPARE(a.records.size(), size_t(3));
        for (quint32 k = 0; k < 3; ++k)
            QVERIFY2(SameRecord(a.records[k], 2, k, 3000, &error), qPrintable(error));
    }

    // Files that are no archive are refused with a reason, never read as one.
    void notAnArchive_data()
    {
        QTest::addColumn<QByteArray>("content");
        // A short CSV-like text with CR LF line endings, not an HDF5 file.
        QTest::newRow("text") << QByteArray("U;I\r\n1;2\r\n");
        QTest::newRow("empty") << QByteArray();
    }
    void notAnArchive()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("x.h5"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        archive::ArchiveFile a;
        QString error;
        // `ReadH5Archive` must refuse these files rather than read them as an archive.
        QVERIFY(!archive::ReadH5Archive(path, a, &error));
        // The reason must name the file as not being HDF5, for text and for an empty file alike.
        QVERIFY2(error.contains(QStringLiteral("keine HDF5-Datei")), qPrintable(error));
    }
};

// Generates `main` with a `QCoreApplication` and no GUI, then runs every slot of the class.
QTEST_GUILESS_MAIN(TstArchiveFile)
#include "tst_archivefile.moc"
