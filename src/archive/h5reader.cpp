// Reading an archive back. The file is hostile until checked: every size it declares (records,
// record lengths, dataset shapes, table rows, attribute sizes) is compared with the program's
// limits and with the file's own size before memory is taken for it, and every dataset and
// attribute must have the type and shape the writer gives it.
#include "archive/h5archive.h"

#include "archive/h5common.h"
#include "runtime/codec1252.h"

#include <QFile>
#include <algorithm>
#include <vector>

namespace archive
{
namespace
{

using h5::H;
using h5::Header;
using h5::rowType;
using h5::TableName;

// One value: a scalar or a single element.
bool singleValue(hid_t attr)
{
    H space(H5Aget_space(attr), H5Sclose);
    return space.ok() && H5Sget_simple_extent_npoints(space) == 1;
}

// A fixed-length string of at most `limit` bytes (an attribute lives in the file: no longer
// than the file).
bool readText(hid_t obj, const char *name, QString &out, hsize_t limit)
{
    if (H5Aexists(obj, name) <= 0) return false;
    H a(H5Aopen(obj, name, H5P_DEFAULT), H5Aclose);
    if (!a.ok() || !singleValue(a)) return false;
    H ft(H5Aget_type(a), H5Tclose);
    if (!ft.ok() || H5Tget_class(ft) != H5T_STRING || H5Tis_variable_str(ft) != 0) return false;
    const size_t n = H5Tget_size(ft);
    if (n == 0 || n > limit) return false;
    QByteArray b(qsizetype(n), '\0');
    H mt(H5Tcopy(ft), H5Tclose);
    if (H5Aread(a, mt, b.data()) < 0) return false;
    const qsizetype end = b.indexOf('\0');
    if (end >= 0) b.truncate(end);
    out = QString::fromUtf8(b);
    return true;
}

// A number of the class `type` has (integer or floating point), one value.
template <typename T> bool readNumber(hid_t obj, const char *name, hid_t type, T &v)
{
    if (H5Aexists(obj, name) <= 0) return false;
    H a(H5Aopen(obj, name, H5P_DEFAULT), H5Aclose);
    if (!a.ok() || !singleValue(a)) return false;
    H ft(H5Aget_type(a), H5Tclose);
    if (!ft.ok() || H5Tget_class(ft) != H5Tget_class(type) || H5Tget_size(ft) > sizeof(T))
        return false;
    return H5Aread(a, type, &v) >= 0;
}

// The table's type holds every field of the row, each of the row's class (integer or
// floating point) and no wider; each of its fields is a plain number that lies inside the row
// (the library's conversion trusts the offsets a file declares and reads past the row
// otherwise).
bool knownRowType(hid_t fileType, hid_t row)
{
    if (H5Tget_class(fileType) != H5T_COMPOUND) return false;
    const size_t rowSize = H5Tget_size(fileType);
    const int theirs = H5Tget_nmembers(fileType);
    if (rowSize == 0 || theirs < 1) return false;
    for (int m = 0; m < theirs; ++m) {
        H t(H5Tget_member_type(fileType, unsigned(m)), H5Tclose);
        const H5T_class_t c = t.ok() ? H5Tget_class(t) : H5T_NO_CLASS;
        const size_t size = t.ok() ? H5Tget_size(t) : 0;
        const size_t offset = H5Tget_member_offset(fileType, unsigned(m));
        if ((c != H5T_INTEGER && c != H5T_FLOAT) || size == 0 || size > 8 || offset > rowSize ||
            size > rowSize - offset)
            return false;
    }
    const int members = H5Tget_nmembers(row);
    for (int m = 0; m < members; ++m) {
        char *name = H5Tget_member_name(row, unsigned(m));
        const int at = name ? H5Tget_member_index(fileType, name) : -1;
        H5free_memory(name);
        if (at < 0) return false;
        H mine(H5Tget_member_type(row, unsigned(m)), H5Tclose);
        H other(H5Tget_member_type(fileType, unsigned(at)), H5Tclose);
        if (!other.ok() || H5Tget_class(other) != H5Tget_class(mine) ||
            H5Tget_size(other) > H5Tget_size(mine))
            return false;
    }
    return true;
}

// A dataset's data in this file: not in external files, not mapped from other datasets (a
// hostile file could name a device or a pipe there).
bool storedHere(hid_t plist)
{
    const H5D_layout_t layout = H5Pget_layout(plist);
    return (layout == H5D_CONTIGUOUS || layout == H5D_CHUNKED || layout == H5D_COMPACT) &&
           H5Pget_external_count(plist) == 0;
}

// A dataset of the file itself (a hard link), not one another file holds.
bool ownDataset(hid_t file, const char *name)
{
    H5L_info_t info;
    return H5Lexists(file, name, H5P_DEFAULT) > 0 &&
           H5Lget_info(file, name, &info, H5P_DEFAULT) >= 0 && info.type == H5L_TYPE_HARD;
}

// Unsigned 16-bit codes, two dimensions, chunks of at most one longest record.
bool codesDataset(hid_t ds, hsize_t dims[2])
{
    H type(H5Dget_type(ds), H5Tclose);
    if (!type.ok() || H5Tget_class(type) != H5T_INTEGER || H5Tget_size(type) != 2 ||
        H5Tget_sign(type) != H5T_SGN_NONE)
        return false;
    H space(H5Dget_space(ds), H5Sclose);
    if (!space.ok() || H5Sget_simple_extent_ndims(space) != 2) return false;
    H5Sget_simple_extent_dims(space, dims, nullptr);
    H plist(H5Dget_create_plist(ds), H5Pclose);
    if (!plist.ok() || !storedHere(plist)) return false;
    if (H5Pget_layout(plist) == H5D_CHUNKED) {
        hsize_t chunk[2] = {0, 0};
        if (H5Pget_chunk(plist, 2, chunk) != 2 || chunk[0] == 0 || chunk[1] == 0 ||
            chunk[1] > quint64(core::MaxRecordLength) ||
            chunk[0] > quint64(core::MaxRecordLength) / chunk[1])
            return false;
    }
    return true;
}

bool readRow(hid_t ds, hsize_t row, hsize_t cols, quint16 *codes)
{
    H fs(H5Dget_space(ds), H5Sclose);
    const hsize_t start[2] = {row, 0}, count[2] = {1, cols};
    if (H5Sselect_hyperslab(fs, H5S_SELECT_SET, start, nullptr, count, nullptr) < 0) return false;
    H ms(H5Screate_simple(2, count, nullptr), H5Sclose);
    return H5Dread(ds, H5T_NATIVE_UINT16, ms, fs, H5P_DEFAULT, codes) >= 0;
}

} // namespace

bool h5::ReadHere(const QString &path, ArchiveFile &out, QString *error)
{
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    auto fail = [&](const QString &why) {
        if (error) *error = path + QStringLiteral(": ") + why;
        return false;
    };
    const QByteArray name = QFile::encodeName(path);
    if (H5Fis_hdf5(name.constData()) <= 0) return fail(QStringLiteral("keine HDF5-Datei"));
    H file(H5Fopen(name.constData(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!file.ok()) return fail(QStringLiteral("nicht lesbar"));
    hsize_t fileSize = 0;
    if (H5Fget_filesize(file, &fileSize) < 0) return fail(QStringLiteral("nicht lesbar"));
    const QString notOurs = QStringLiteral("kein Archiv einer Messreihe");
    QString settings;
    quint64 n = 0;
    if (!readNumber(file, "series", H5T_NATIVE_UINT32, out.info.series) ||
        !readNumber(file, "records", H5T_NATIVE_UINT64, n) ||
        !readNumber(file, "missing_records", H5T_NATIVE_UINT64, out.missing) ||
        !readText(file, "unit_u", out.info.unitU, fileSize) ||
        !readText(file, "unit_i", out.info.unitI, fileSize) ||
        !readText(file, "settings", settings, fileSize))
        return fail(notOurs);
    out.info.settings = runtime::toCp1252(settings);
    // Absent from archives of an earlier version: the element stays unknown.
    quint8 ac = 0, negative = 0;
    if (!readNumber(file, "element", H5T_NATIVE_INT32, out.info.element)) out.info.element = -1;
    if (readNumber(file, "ac_mode", H5T_NATIVE_UINT8, ac)) out.info.acMode = ac != 0;
    if (readNumber(file, "negative_polarity", H5T_NATIVE_UINT8, negative))
        out.info.negativePolarity = negative != 0;
    if (!readText(file, "element_id", out.info.elementId, fileSize)) out.info.elementId.clear();
    if (!ownDataset(file, TableName) || !ownDataset(file, "U") || !ownDataset(file, "I"))
        return fail(notOurs);
    H table(H5Dopen2(file, TableName, H5P_DEFAULT), H5Dclose);
    H u(H5Dopen2(file, "U", H5P_DEFAULT), H5Dclose);
    H i(H5Dopen2(file, "I", H5P_DEFAULT), H5Dclose);
    if (!table.ok() || !u.ok() || !i.ok()) return fail(notOurs);

    // The shapes: one row and one line of codes per record, U and I alike, no record longer
    // than the program takes.
    const QString layout = QStringLiteral("Aufbau unbekannt");
    H tspace(H5Dget_space(table), H5Sclose);
    H tfile(H5Dget_type(table), H5Tclose);
    H type(rowType(), H5Tclose);
    hsize_t tdims[1] = {0}, udims[2] = {0, 0}, idims[2] = {0, 0};
    if (!tspace.ok() || H5Sget_simple_extent_ndims(tspace) != 1 || !tfile.ok() ||
        !knownRowType(tfile, type) || !codesDataset(u, udims) || !codesDataset(i, idims))
        return fail(layout);
    H5Sget_simple_extent_dims(tspace, tdims, nullptr);
    if (tdims[0] != n || udims[0] != n || idims[0] != n)
        return fail(QStringLiteral("Anzahl der Aufzeichnungen"));
    const hsize_t cols = udims[1];
    if (idims[1] != cols || cols > hsize_t(core::MaxRecordLength) || (n > 0 && cols == 0))
        return fail(QStringLiteral("Länge der Aufzeichnungen %1").arg(cols));
    // The table's rows are in the file: no more of them than its bytes hold.
    const hsize_t rowBytes = H5Tget_size(tfile);
    const hsize_t stored = H5Dget_storage_size(table);
    if (n > MaxArchiveCodes || rowBytes == 0 || stored > fileSize || n > stored / rowBytes)
        return fail(QStringLiteral("Anzahl der Aufzeichnungen"));
    // Read in chunks no larger than the table itself.
    H tplist(H5Dget_create_plist(table), H5Pclose);
    hsize_t tchunk[1] = {0};
    if (!tplist.ok() || !storedHere(tplist) ||
        (H5Pget_layout(tplist) == H5D_CHUNKED &&
         (H5Pget_chunk(tplist, 1, tchunk) != 1 || tchunk[0] == 0 ||
          tchunk[0] > std::max<hsize_t>(n, 1))))
        return fail(layout);

    std::vector<Header> rows(static_cast<size_t>(n));
    if (n && H5Dread(table, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, rows.data()) < 0)
        return fail(QStringLiteral("Tabelle nicht lesbar"));
    quint64 codes = 0;
    for (hsize_t k = 0; k < n; ++k) {
        const qint32 length = rows[size_t(k)].length;
        if (length < 1 || hsize_t(length) > cols)
            return fail(QStringLiteral("Länge der Aufzeichnung %1: %2").arg(k).arg(length));
        codes += quint64(length);
    }
    if (codes > MaxArchiveCodes)
        return fail(QStringLiteral("mehr Werte als eine Messreihe hält (%1)").arg(codes));

    out.records.assign(size_t(n), {});
    std::vector<quint16> row(static_cast<size_t>(cols));
    for (hsize_t k = 0; k < n; ++k) {
        SpillRecord &r = out.records[size_t(k)];
        r.h = rows[size_t(k)];
        r.h.series = out.info.series;
        if (!readRow(u, k, cols, row.data())) return fail(QStringLiteral("U nicht lesbar"));
        r.u.assign(row.begin(), row.begin() + r.h.length);
        if (!readRow(i, k, cols, row.data())) return fail(QStringLiteral("I nicht lesbar"));
        r.i.assign(row.begin(), row.begin() + r.h.length);
    }
    return true;
}

} // namespace archive
