// Files the archive did not write as they are: spill frames of impossible sizes and `.h5` files
// whose declared sizes, shapes and types are not the writer's. Each is refused with a reason,
// never read past its end, never allocated for by what it declares; a spill file of that kind
// is kept aside by the recovery, not deleted, and not met again at the next start.
#include "archive/h5archive.h"
#include "archive/recovery.h"
#include "support_records.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstddef>
#include <cstring>
#include <functional>
#include <hdf5.h>
#include <zlib.h>

using namespace archivetest;

namespace
{

constexpr qint32 Length = 100;
constexpr quint32 HeaderSize = sizeof(core::ArchiveRecordHeader);

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// A spill file of two good records of `Length` samples, series 5.
QString goodSpill(const QString &folder)
{
    const QString path = folder + QStringLiteral("/") + QLatin1String(archive::SpillFileName);
    archive::SpillWriter w;
    archive::SpillInfo info;
    info.series = 5;
    info.unitU = QStringLiteral("kV");
    info.unitI = QStringLiteral("mA");
    if (!w.open(path, info)) return QString();
    std::vector<quint16> u(Length), i(Length);
    for (quint32 k = 0; k < 2; ++k) {
        Fill(k, Length, u.data(), i.data());
        if (!w.append(Header(5, k, Length), u.data(), i.data())) return QString();
    }
    return path;
}

// A frame as the writer lays it out, checksum right, whatever its header says: `size` is the
// frame's size field, `codes` the bytes of codes after the header.
QByteArray frame(qint32 length, qint64 codes, quint32 size)
{
    core::ArchiveRecordHeader h = Header(5, 2, 1);
    h.length = length;
    QByteArray payload(reinterpret_cast<const char *>(&h), HeaderSize);
    payload.append(QByteArray(qsizetype(codes), '\x11'));
    const quint32 marker = 0x52544652u;
    const quint32 c =
        quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(payload.constData()),
                      uInt(payload.size())));
    return QByteArray(reinterpret_cast<const char *>(&marker), 4) +
           QByteArray(reinterpret_cast<const char *>(&size), 4) + payload +
           QByteArray(reinterpret_cast<const char *>(&c), 4);
}

// An archive of `records` records of `Length` samples, as the store writes it.
QString goodArchive(const QString &folder, int records)
{
    const QString spill = folder + QStringLiteral("/g.spill");
    archive::SpillWriter w;
    archive::SpillInfo info;
    info.series = 8;
    info.unitU = QStringLiteral("kV");
    info.unitI = QStringLiteral("mA");
    info.settings = "[Programm]\r\n";
    if (!w.open(spill, info)) return QString();
    std::vector<quint16> u(Length), i(Length);
    for (int k = 0; k < records; ++k) {
        Fill(quint32(k), Length, u.data(), i.data());
        if (!w.append(Header(8, quint32(k), Length), u.data(), i.data())) return QString();
    }
    w.close();
    const QString h5 = folder + QStringLiteral("/a.h5");
    return archive::SpillToH5(spill, h5, 0).ok && QFile::remove(spill) ? h5 : QString();
}

// Changes made to a good archive with the HDF5 library, each as another writer could.
using Change = std::function<bool(hid_t file)>;

bool replaceDataset(hid_t file, const char *name, hid_t type, int rank, const hsize_t *dims,
                    const hsize_t *chunk)
{
    if (H5Ldelete(file, name, H5P_DEFAULT) < 0) return false;
    const hid_t space = H5Screate_simple(rank, dims, nullptr);
    const hid_t plist = H5Pcreate(H5P_DATASET_CREATE);
    if (chunk) H5Pset_chunk(plist, rank, chunk);
    const hid_t ds = H5Dcreate2(file, name, type, space, H5P_DEFAULT, plist, H5P_DEFAULT);
    const bool ok = ds >= 0;
    if (ds >= 0) H5Dclose(ds);
    H5Pclose(plist);
    H5Sclose(space);
    return ok;
}

Change codes(const char *name, hid_t type, hsize_t rows, hsize_t cols)
{
    return [=](hid_t file) {
        const hsize_t dims[2] = {rows, cols}, chunk[2] = {1, std::min<hsize_t>(cols, 1000)};
        return replaceDataset(file, name, type, 2, dims, chunk);
    };
}

Change recordsAttribute(hid_t type, hsize_t elements, quint64 value)
{
    return [=](hid_t file) {
        if (H5Adelete(file, "records") < 0) return false;
        const hsize_t dims[1] = {elements};
        const hid_t space = elements ? H5Screate_simple(1, dims, nullptr) : H5Screate(H5S_SCALAR);
        const hid_t a = H5Acreate2(file, "records", type, space, H5P_DEFAULT, H5P_DEFAULT);
        std::vector<quint64> values(std::max<hsize_t>(elements, 1), value);
        const bool ok = a >= 0 && (H5Tget_class(type) == H5T_STRING
                                       ? H5Awrite(a, type, "3") >= 0
                                       : H5Awrite(a, H5T_NATIVE_UINT64, values.data()) >= 0);
        if (a >= 0) H5Aclose(a);
        H5Sclose(space);
        return ok;
    };
}

// The table's `length` of record `row` set to `length`.
Change tableLength(hsize_t row, qint32 length)
{
    return [=](hid_t file) {
        const hid_t ds = H5Dopen2(file, "Aufzeichnungen", H5P_DEFAULT);
        const hid_t mem = H5Tcreate(H5T_COMPOUND, sizeof(qint32));
        H5Tinsert(mem, "length", 0, H5T_NATIVE_INT32);
        const hid_t fs = H5Dget_space(ds);
        const hsize_t start[1] = {row}, count[1] = {1};
        H5Sselect_hyperslab(fs, H5S_SELECT_SET, start, nullptr, count, nullptr);
        const hid_t ms = H5Screate_simple(1, count, nullptr);
        const bool ok = H5Dwrite(ds, mem, ms, fs, H5P_DEFAULT, &length) >= 0;
        H5Sclose(ms);
        H5Sclose(fs);
        H5Tclose(mem);
        H5Dclose(ds);
        return ok;
    };
}

// The table replaced: `rows` rows of plain integers, or of the writer's row type but without
// its storage written.
Change table(hid_t type, hsize_t rows, bool chunked)
{
    return [=](hid_t file) {
        const hsize_t dims[1] = {rows}, chunk[1] = {1024};
        return replaceDataset(file, "Aufzeichnungen", type, 1, dims, chunked ? chunk : nullptr);
    };
}

hid_t rowTypeWithoutLength()
{
    const hid_t t = H5Tcreate(H5T_COMPOUND, 16);
    H5Tinsert(t, "index", 0, H5T_NATIVE_UINT32);
    H5Tinsert(t, "time_ns", 8, H5T_NATIVE_INT64);
    return t;
}

// The writer's table row type, as the file holds it.
hid_t writersRowType(hid_t file)
{
    const hid_t ds = H5Dopen2(file, "Aufzeichnungen", H5P_DEFAULT);
    const hid_t t = H5Dget_type(ds);
    H5Dclose(ds);
    return t;
}

} // namespace

Q_DECLARE_METATYPE(Change)

class TstArchiveHostile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); }

    // Two good records, then a frame whose checksum is right but whose sizes no writer gives.
    void hostileSpillFrame_data()
    {
        QTest::addColumn<QByteArray>("bad");
        QTest::addColumn<QString>("reason");
        QTest::newRow("negative length")
            << frame(-5, 0, HeaderSize) << QStringLiteral("ungültig: Länge -5");
        QTest::newRow("zero length") << frame(0, 0, HeaderSize) << QStringLiteral("Länge 0");
        QTest::newRow("length beyond the longest record")
            << frame(50001, 4 * 50001, HeaderSize + 4 * 50001) << QStringLiteral("Rahmengröße");
        QTest::newRow("length not the frame's")
            << frame(300, 4 * 100, HeaderSize + 4 * 100) << QStringLiteral("Länge 300 in einem");
        QTest::newRow("frame size 4 GB")
            << frame(10, 40, 0xFFFFFFF0u) << QStringLiteral("Rahmengröße 4294967280");
    }
    void hostileSpillFrame()
    {
        QFETCH(QByteArray, bad);
        QFETCH(QString, reason);
        QTemporaryDir tmp;
        const QString spill = goodSpill(tmp.path());
        QVERIFY(!spill.isEmpty());
        const QByteArray content = readAll(spill) + bad;
        QVERIFY(writeFile(spill, content));

        // The reader: the records before it, then a refusal that says where and why.
        archive::SpillReader r;
        QVERIFY(r.open(spill));
        archive::SpillRecord rec;
        QString why;
        for (quint32 k = 0; k < 2; ++k) {
            QVERIFY(r.next(rec));
            QVERIFY2(SameRecord(rec, 5, k, Length, &why), qPrintable(why));
        }
        QVERIFY(!r.next(rec));
        QVERIFY(r.refused());
        QVERIFY2(r.error().contains(reason), qPrintable(r.error()));

        // The store: no archive, no temp file left, the reason given.
        const QString h5 = tmp.filePath(QStringLiteral("x.h5"));
        const archive::ConvertResult c = archive::SpillToH5(spill, h5, 0);
        QVERIFY(!c.ok);
        QVERIFY2(c.error.contains(reason), qPrintable(c.error));
        QVERIFY(!QFile::exists(h5));

        // The recovery at a start: kept aside as it is, told once; the next start finds nothing.
        const archive::Recovery rec1 = archive::RecoverSpill(tmp.path());
        QVERIFY(rec1.found);
        QVERIFY(!rec1.ok);
        QVERIFY(!QFile::exists(spill));
        QVERIFY(!rec1.keptAs.isEmpty());
        QCOMPARE(readAll(rec1.keptAs), content);
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files),
                 QStringList{QFileInfo(rec1.keptAs).fileName()});
        const QString notice = archive::RecoveryNotice(rec1);
        QVERIFY2(notice.startsWith(QStringLiteral(
                     "Archiv einer abgebrochenen Messreihe nicht wiederhergestellt: ")),
                 qPrintable(notice));
        QVERIFY2(notice.contains(reason) && notice.contains(rec1.keptAs), qPrintable(notice));
        QVERIFY(!archive::RecoverSpill(tmp.path()).found);
    }

    // The frame that the live trace reads by its offset is refused the same way.
    void hostileFrameAtItsOffset()
    {
        QTemporaryDir tmp;
        const QString spill = goodSpill(tmp.path());
        QVERIFY(!spill.isEmpty());
        const qint64 at = QFileInfo(spill).size();
        QVERIFY(writeFile(spill, readAll(spill) + frame(-1, 0, HeaderSize)));
        archive::SpillRecord rec;
        QString error;
        QVERIFY(!archive::ReadSpillRecordAt(spill, at, rec, nullptr, &error));
        QVERIFY2(error.contains(QStringLiteral("Länge -1")), qPrintable(error));
    }

    // A table field whose offset lies beyond its row, as only a damaged file declares it (the
    // library's own calls refuse to make one): the bytes after the field's name in the table's
    // type are its offset.
    void tableFieldOutsideItsRow()
    {
        QTemporaryDir tmp;
        const QString path = goodArchive(tmp.path(), 3);
        QVERIFY(!path.isEmpty());
        QByteArray b = readAll(path);
        const QByteArray name("limit_i\0", 8);
        const qsizetype at = b.indexOf(name);
        QVERIFY(at > 0 && b.indexOf(name, at + 1) < 0);
        quint32 offset = 0;
        std::memcpy(&offset, b.constData() + at + 8, 4);
        QCOMPARE(offset, quint32(offsetof(core::ArchiveRecordHeader, limitI)));
        offset = 0x7FFFFFF0u;
        std::memcpy(b.data() + at + 8, &offset, 4);
        QVERIFY(writeFile(path, b));
        archive::ArchiveFile a;
        QString error;
        QVERIFY(!archive::ReadH5Archive(path, a, &error));
        QVERIFY2(error.endsWith(QStringLiteral(": Aufbau unbekannt")), qPrintable(error));
    }

    // A good archive of three records, changed in one place; each refused with its reason.
    void hostileArchive_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("reason");
        const hsize_t huge = hsize_t(1) << 40;
        QTest::newRow("U 3 x 2^40") << codes("U", H5T_STD_U16LE, 3, huge)
                                    << QStringLiteral("Länge der Aufzeichnungen 1099511627776");
        QTest::newRow("U and I 3 x 50001") << Change([](hid_t f) {
            return codes("U", H5T_STD_U16LE, 3, 50001)(f) && codes("I", H5T_STD_U16LE, 3, 50001)(f);
        }) << QStringLiteral("Länge der Aufzeichnungen 50001");
        QTest::newRow("records, table, U and I 2^40") << Change([huge](hid_t f) {
            const hid_t t = writersRowType(f);
            const bool ok = recordsAttribute(H5T_STD_U64LE, 0, huge)(f) &&
                            table(t, huge, true)(f) && codes("U", H5T_STD_U16LE, huge, Length)(f) &&
                            codes("I", H5T_STD_U16LE, huge, Length)(f);
            H5Tclose(t);
            return ok;
        }) << QStringLiteral("Anzahl der Aufzeichnungen");
        QTest::newRow("table rows without storage") << Change([](hid_t f) {
            const hid_t t = writersRowType(f);
            const bool ok = table(t, 3, false)(f);
            H5Tclose(t);
            return ok;
        }) << QStringLiteral("Anzahl der Aufzeichnungen");
        QTest::newRow("records 4, table 3")
            << recordsAttribute(H5T_STD_U64LE, 0, 4) << QStringLiteral("Anzahl der Aufzeichnungen");
        QTest::newRow("U of 2 rows")
            << codes("U", H5T_STD_U16LE, 2, Length) << QStringLiteral("Anzahl der Aufzeichnungen");
        QTest::newRow("I shorter than U") << codes("I", H5T_STD_U16LE, 3, Length - 1)
                                          << QStringLiteral("Länge der Aufzeichnungen");
        QTest::newRow("length 0") << tableLength(1, 0)
                                  << QStringLiteral("Länge der Aufzeichnung 1: 0");
        QTest::newRow("length -7")
            << tableLength(2, -7) << QStringLiteral("Länge der Aufzeichnung 2: -7");
        QTest::newRow("length beyond U's rows")
            << tableLength(0, Length + 1) << QStringLiteral("Länge der Aufzeichnung 0: 101");
        QTest::newRow("U of floats")
            << codes("U", H5T_IEEE_F32LE, 3, Length) << QStringLiteral("Aufbau unbekannt");
        QTest::newRow("U of 32-bit codes")
            << codes("U", H5T_STD_U32LE, 3, Length) << QStringLiteral("Aufbau unbekannt");
        QTest::newRow("U of signed codes")
            << codes("U", H5T_STD_I16LE, 3, Length) << QStringLiteral("Aufbau unbekannt");
        QTest::newRow("table of plain numbers")
            << table(H5T_STD_I32LE, 3, false) << QStringLiteral("Aufbau unbekannt");
        QTest::newRow("table without length") << Change([](hid_t f) {
            const hid_t t = rowTypeWithoutLength();
            const bool ok = table(t, 3, false)(f);
            H5Tclose(t);
            return ok;
        }) << QStringLiteral("Aufbau unbekannt");
        QTest::newRow("U a link into another file") << Change([](hid_t f) {
            return H5Ldelete(f, "U", H5P_DEFAULT) >= 0 &&
                   H5Lcreate_external("/tmp/elsewhere.h5", "/U", f, "U", H5P_DEFAULT,
                                      H5P_DEFAULT) >= 0;
        }) << QStringLiteral("kein Archiv einer Messreihe");
        QTest::newRow("I's codes in a device file") << Change([](hid_t f) {
            if (H5Ldelete(f, "I", H5P_DEFAULT) < 0) return false;
            const hsize_t dims[2] = {3, Length};
            const hid_t space = H5Screate_simple(2, dims, nullptr);
            const hid_t plist = H5Pcreate(H5P_DATASET_CREATE);
            H5Pset_external(plist, "/dev/zero", 0, 3 * Length * 2);
            const hid_t ds =
                H5Dcreate2(f, "I", H5T_STD_U16LE, space, H5P_DEFAULT, plist, H5P_DEFAULT);
            const bool ok = ds >= 0;
            if (ok) H5Dclose(ds);
            H5Pclose(plist);
            H5Sclose(space);
            return ok;
        }) << QStringLiteral("Aufbau unbekannt");
        QTest::newRow("records as text")
            << recordsAttribute(H5T_C_S1, 0, 0) << QStringLiteral("kein Archiv einer Messreihe");
        QTest::newRow("records as 1000 numbers") << recordsAttribute(H5T_STD_U64LE, 1000, 3)
                                                 << QStringLiteral("kein Archiv einer Messreihe");
    }
    void hostileArchive()
    {
        QFETCH(Change, change);
        QFETCH(QString, reason);
        QTemporaryDir tmp;
        const QString path = goodArchive(tmp.path(), 3);
        QVERIFY(!path.isEmpty());
        {
            // Unchanged, it is read.
            archive::ArchiveFile a;
            QString error;
            QVERIFY2(archive::ReadH5Archive(path, a, &error), qPrintable(error));
            QCOMPARE(a.records.size(), size_t(3));
        }
        const hid_t file = H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDWR, H5P_DEFAULT);
        QVERIFY(file >= 0);
        const bool changed = change(file);
        QVERIFY(H5Fclose(file) >= 0);
        QVERIFY(changed);
        archive::ArchiveFile a;
        QString error;
        QVERIFY(!archive::ReadH5Archive(path, a, &error));
        QVERIFY2(error.startsWith(path + QStringLiteral(": ")) && error.contains(reason),
                 qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TstArchiveHostile)
#include "tst_archivehostile.moc"
