#include "archive/h5archive.h"

#include "runtime/atomicfile.h"
#include "runtime/codec1252.h"
#include "runtime/version.h"

#include <QFile>
#include <algorithm>
#include <cstdio>
#include <hdf5.h>

namespace archive
{
namespace
{

using Header = core::ArchiveRecordHeader;
constexpr char TableName[] = "Aufzeichnungen";

// Closes an HDF5 handle at scope end.
struct H {
    hid_t id = -1;
    herr_t (*close)(hid_t) = nullptr;
    H(hid_t i, herr_t (*c)(hid_t)) : id(i), close(c) {}
    ~H()
    {
        if (id >= 0 && close) close(id);
    }
    H(const H &) = delete;
    H &operator=(const H &) = delete;
    operator hid_t() const { return id; }
    bool ok() const { return id >= 0; }
};

// The table's row is the record header itself (series is an attribute of the file).
hid_t rowType()
{
    const hid_t t = H5Tcreate(H5T_COMPOUND, sizeof(Header));
    H5Tinsert(t, "index", HOFFSET(Header, index), H5T_NATIVE_UINT32);
    H5Tinsert(t, "time_ns", HOFFSET(Header, timeNs), H5T_NATIVE_INT64);
    H5Tinsert(t, "sample_frequency", HOFFSET(Header, sampleFrequency), H5T_NATIVE_DOUBLE);
    H5Tinsert(t, "length", HOFFSET(Header, length), H5T_NATIVE_INT32);
    H5Tinsert(t, "range_u", HOFFSET(Header, rangeU), H5T_NATIVE_INT32);
    H5Tinsert(t, "range_i", HOFFSET(Header, rangeI), H5T_NATIVE_INT32);
    H5Tinsert(t, "offset_u", HOFFSET(Header, offsetU), H5T_NATIVE_INT32);
    H5Tinsert(t, "offset_i", HOFFSET(Header, offsetI), H5T_NATIVE_INT32);
    H5Tinsert(t, "factor_u", HOFFSET(Header, fU), H5T_NATIVE_FLOAT);
    H5Tinsert(t, "factor_i", HOFFSET(Header, fI), H5T_NATIVE_FLOAT);
    H5Tinsert(t, "setpoint", HOFFSET(Header, setpoint), H5T_NATIVE_DOUBLE);
    H5Tinsert(t, "max_index", HOFFSET(Header, maxIndex), H5T_NATIVE_INT32);
    H5Tinsert(t, "u_max", HOFFSET(Header, uMax), H5T_NATIVE_DOUBLE);
    H5Tinsert(t, "i_max", HOFFSET(Header, iMax), H5T_NATIVE_DOUBLE);
    H5Tinsert(t, "max_methode", HOFFSET(Header, maxMethode), H5T_NATIVE_INT32);
    H5Tinsert(t, "compensation_mark", HOFFSET(Header, compensationMark), H5T_NATIVE_INT32);
    H5Tinsert(t, "capacitance_pf", HOFFSET(Header, capacitancePf), H5T_NATIVE_DOUBLE);
    H5Tinsert(t, "code_bottom_u", HOFFSET(Header, bottomU), H5T_NATIVE_INT32);
    H5Tinsert(t, "code_top_u", HOFFSET(Header, topU), H5T_NATIVE_INT32);
    H5Tinsert(t, "code_bottom_i", HOFFSET(Header, bottomI), H5T_NATIVE_INT32);
    H5Tinsert(t, "code_top_i", HOFFSET(Header, topI), H5T_NATIVE_INT32);
    H5Tinsert(t, "limit_u", HOFFSET(Header, limitU), H5T_NATIVE_DOUBLE);
    H5Tinsert(t, "limit_i", HOFFSET(Header, limitI), H5T_NATIVE_DOUBLE);
    return t;
}

void writeText(hid_t obj, const char *name, const QString &text)
{
    const QByteArray b = text.toUtf8();
    H t(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(t, std::max<size_t>(1, size_t(b.size())));
    H5Tset_cset(t, H5T_CSET_UTF8);
    H5Tset_strpad(t, H5T_STR_NULLPAD);
    H s(H5Screate(H5S_SCALAR), H5Sclose);
    H a(H5Acreate2(obj, name, t, s, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    H5Awrite(a, t, b.isEmpty() ? "" : b.constData());
}

bool readText(hid_t obj, const char *name, QString &out)
{
    if (H5Aexists(obj, name) <= 0) return false;
    H a(H5Aopen(obj, name, H5P_DEFAULT), H5Aclose);
    H ft(H5Aget_type(a), H5Tclose);
    if (H5Tget_class(ft) != H5T_STRING || H5Tis_variable_str(ft) > 0) return false;
    const size_t n = H5Tget_size(ft);
    QByteArray b(qsizetype(n), '\0');
    H mt(H5Tcopy(ft), H5Tclose);
    if (H5Aread(a, mt, b.data()) < 0) return false;
    const qsizetype end = b.indexOf('\0');
    if (end >= 0) b.truncate(end);
    out = QString::fromUtf8(b);
    return true;
}

template <typename T> void writeNumber(hid_t obj, const char *name, hid_t type, T v)
{
    H s(H5Screate(H5S_SCALAR), H5Sclose);
    H a(H5Acreate2(obj, name, type, s, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    H5Awrite(a, type, &v);
}

template <typename T> bool readNumber(hid_t obj, const char *name, hid_t type, T &v)
{
    if (H5Aexists(obj, name) <= 0) return false;
    H a(H5Aopen(obj, name, H5P_DEFAULT), H5Aclose);
    return H5Aread(a, type, &v) >= 0;
}

hid_t codesDataset(hid_t file, const char *name, hsize_t rows, hsize_t cols, int level)
{
    const hsize_t dims[2] = {rows, cols};
    H space(H5Screate_simple(2, dims, nullptr), H5Sclose);
    H plist(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
    const hsize_t chunk[2] = {1, cols};
    H5Pset_chunk(plist, 2, chunk);
    H5Pset_shuffle(plist);
    H5Pset_deflate(plist, unsigned(level));
    const quint16 zero = 0;
    H5Pset_fill_value(plist, H5T_NATIVE_UINT16, &zero);
    return H5Dcreate2(file, name, H5T_STD_U16LE, space, H5P_DEFAULT, plist, H5P_DEFAULT);
}

bool writeRow(hid_t ds, hsize_t row, hsize_t cols, const quint16 *codes)
{
    H fs(H5Dget_space(ds), H5Sclose);
    const hsize_t start[2] = {row, 0}, count[2] = {1, cols};
    H5Sselect_hyperslab(fs, H5S_SELECT_SET, start, nullptr, count, nullptr);
    H ms(H5Screate_simple(2, count, nullptr), H5Sclose);
    return H5Dwrite(ds, H5T_NATIVE_UINT16, ms, fs, H5P_DEFAULT, codes) >= 0;
}

bool readRow(hid_t ds, hsize_t row, hsize_t cols, quint16 *codes)
{
    H fs(H5Dget_space(ds), H5Sclose);
    const hsize_t start[2] = {row, 0}, count[2] = {1, cols};
    H5Sselect_hyperslab(fs, H5S_SELECT_SET, start, nullptr, count, nullptr);
    H ms(H5Screate_simple(2, count, nullptr), H5Sclose);
    return H5Dread(ds, H5T_NATIVE_UINT16, ms, fs, H5P_DEFAULT, codes) >= 0;
}

QString valueText(const char *ch, const QString &unit)
{
    return QStringLiteral("(code - offset_%1) * factor_%1 in %2").arg(QLatin1String(ch), unit);
}

} // namespace

ConvertResult SpillToH5(const QString &spillPath, const QString &h5Path, quint64 missing,
                        int deflateLevel)
{
    ConvertResult r;
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); // failures are reported by our results
    SpillReader in;
    if (!in.open(spillPath)) {
        r.error = in.error();
        return r;
    }
    // First pass: the complete records and the longest one.
    const qint64 first = in.position();
    std::vector<Header> rows;
    SpillRecord rec;
    qint32 longest = 1;
    while (in.next(rec)) {
        rows.push_back(rec.h);
        longest = std::max(longest, rec.h.length);
    }
    r.tornBytes = in.tornBytes();

    const QString temp = runtime::TempFileNameFor(h5Path);
    const QByteArray tempName = QFile::encodeName(temp);
    bool ok = false;
    {
        H file(H5Fcreate(tempName.constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
        if (!file.ok()) {
            r.error = QStringLiteral("HDF5: %1 kann nicht angelegt werden").arg(temp);
            return r;
        }
        const SpillInfo &info = in.info();
        writeText(file, "program",
                  QStringLiteral("%1 %2").arg(QLatin1String(runtime::version::ProductName),
                                              QLatin1String(runtime::version::FileVersion)));
        writeNumber(file, "series", H5T_NATIVE_UINT32, info.series);
        writeNumber(file, "records", H5T_NATIVE_UINT64, quint64(rows.size()));
        writeNumber(file, "missing_records", H5T_NATIVE_UINT64, missing);
        writeText(file, "unit_u", info.unitU);
        writeText(file, "unit_i", info.unitI);
        writeText(file, "unit_time_ns", QStringLiteral("ns since 1970-01-01 00:00 UTC"));
        writeText(file, "unit_sample_frequency", QStringLiteral("Hz"));
        writeText(file, "unit_capacitance", QStringLiteral("pF"));
        writeText(file, "settings", runtime::fromCp1252(info.settings));
        writeNumber(file, "element", H5T_NATIVE_INT32, info.element);
        writeNumber(file, "ac_mode", H5T_NATIVE_UINT8, quint8(info.acMode));
        writeNumber(file, "negative_polarity", H5T_NATIVE_UINT8, quint8(info.negativePolarity));

        const hsize_t n = hsize_t(rows.size()), cols = hsize_t(longest);
        H u(codesDataset(file, "U", n, cols, deflateLevel), H5Dclose);
        H i(codesDataset(file, "I", n, cols, deflateLevel), H5Dclose);
        ok = u.ok() && i.ok();
        if (ok) {
            writeText(u, "value", valueText("u", info.unitU));
            writeText(i, "value", valueText("i", info.unitI));
        }
        H type(rowType(), H5Tclose);
        const hsize_t tdims[1] = {n};
        H tspace(H5Screate_simple(1, tdims, nullptr), H5Sclose);
        H table(H5Dcreate2(file, TableName, type, tspace, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                H5Dclose);
        ok = ok && table.ok() &&
             (n == 0 || H5Dwrite(table, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, rows.data()) >= 0);
        // Second pass: the codes, row by row.
        std::vector<quint16> pad(size_t(longest), 0);
        in.seek(first);
        for (hsize_t k = 0; ok && k < n && in.next(rec); ++k) {
            const size_t len = size_t(rec.h.length);
            std::copy(rec.u.begin(), rec.u.end(), pad.begin());
            std::fill(pad.begin() + qsizetype(len), pad.end(), 0);
            ok = writeRow(u, k, cols, pad.data());
            std::copy(rec.i.begin(), rec.i.end(), pad.begin());
            std::fill(pad.begin() + qsizetype(len), pad.end(), 0);
            ok = ok && writeRow(i, k, cols, pad.data());
            if (ok) ++r.records;
        }
        ok = ok && r.records == qint64(n) && H5Fflush(file, H5F_SCOPE_GLOBAL) >= 0;
    }
    if (ok) ok = std::rename(tempName.constData(), QFile::encodeName(h5Path).constData()) == 0;
    if (!ok) {
        std::remove(tempName.constData());
        if (r.error.isEmpty()) r.error = QStringLiteral("HDF5: %1 nicht geschrieben").arg(h5Path);
        return r;
    }
    r.ok = true;
    return r;
}

bool ReadH5Archive(const QString &path, ArchiveFile &out, QString *error)
{
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    auto fail = [&](const QString &why) {
        if (error) *error = path + QStringLiteral(": ") + why;
        return false;
    };
    if (H5Fis_hdf5(QFile::encodeName(path).constData()) <= 0)
        return fail(QStringLiteral("keine HDF5-Datei"));
    H file(H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!file.ok()) return fail(QStringLiteral("nicht lesbar"));
    QString settings;
    quint64 n = 0;
    if (!readNumber(file, "series", H5T_NATIVE_UINT32, out.info.series) ||
        !readNumber(file, "records", H5T_NATIVE_UINT64, n) ||
        !readNumber(file, "missing_records", H5T_NATIVE_UINT64, out.missing) ||
        !readText(file, "unit_u", out.info.unitU) || !readText(file, "unit_i", out.info.unitI) ||
        !readText(file, "settings", settings))
        return fail(QStringLiteral("kein Archiv einer Messreihe"));
    out.info.settings = runtime::toCp1252(settings);
    // Absent from archives of an earlier version: the element stays unknown.
    quint8 ac = 0, negative = 0;
    if (!readNumber(file, "element", H5T_NATIVE_INT32, out.info.element)) out.info.element = -1;
    if (readNumber(file, "ac_mode", H5T_NATIVE_UINT8, ac)) out.info.acMode = ac != 0;
    if (readNumber(file, "negative_polarity", H5T_NATIVE_UINT8, negative))
        out.info.negativePolarity = negative != 0;
    if (H5Lexists(file, TableName, H5P_DEFAULT) <= 0 || H5Lexists(file, "U", H5P_DEFAULT) <= 0 ||
        H5Lexists(file, "I", H5P_DEFAULT) <= 0)
        return fail(QStringLiteral("kein Archiv einer Messreihe"));
    H table(H5Dopen2(file, TableName, H5P_DEFAULT), H5Dclose);
    H u(H5Dopen2(file, "U", H5P_DEFAULT), H5Dclose);
    H i(H5Dopen2(file, "I", H5P_DEFAULT), H5Dclose);
    H tspace(H5Dget_space(table), H5Sclose);
    H uspace(H5Dget_space(u), H5Sclose);
    hsize_t tdims[1] = {0}, udims[2] = {0, 0};
    if (H5Sget_simple_extent_ndims(tspace) != 1 || H5Sget_simple_extent_ndims(uspace) != 2)
        return fail(QStringLiteral("Aufbau unbekannt"));
    H5Sget_simple_extent_dims(tspace, tdims, nullptr);
    H5Sget_simple_extent_dims(uspace, udims, nullptr);
    if (tdims[0] != n || udims[0] != n) return fail(QStringLiteral("Anzahl der Aufzeichnungen"));
    std::vector<Header> rows(static_cast<size_t>(n));
    H type(rowType(), H5Tclose);
    if (n && H5Dread(table, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, rows.data()) < 0)
        return fail(QStringLiteral("Tabelle nicht lesbar"));
    const hsize_t cols = udims[1];
    out.records.assign(size_t(n), {});
    std::vector<quint16> row(static_cast<size_t>(cols));
    for (hsize_t k = 0; k < n; ++k) {
        SpillRecord &r = out.records[size_t(k)];
        r.h = rows[size_t(k)];
        r.h.series = out.info.series;
        if (r.h.length < 0 || hsize_t(r.h.length) > cols)
            return fail(QStringLiteral("Länge der Aufzeichnung %1").arg(k));
        if (!readRow(u, k, cols, row.data())) return fail(QStringLiteral("U nicht lesbar"));
        r.u.assign(row.begin(), row.begin() + r.h.length);
        if (!readRow(i, k, cols, row.data())) return fail(QStringLiteral("I nicht lesbar"));
        r.i.assign(row.begin(), row.begin() + r.h.length);
    }
    return true;
}

} // namespace archive
