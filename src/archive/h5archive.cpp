#include "archive/h5archive.h"

#include "archive/h5common.h"
#include "runtime/atomicfile.h"
#include "runtime/codec1252.h"
#include "runtime/version.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace archive
{
namespace
{

using h5::H;
using h5::Header;
using h5::rowType;
using h5::TableName;

void writeText(hid_t obj, const char *name, const QString &text)
{
    const QByteArray b = text.toUtf8();
    H t(H5Tcopy(H5T_C_S1), H5Tclose);
    // A fixed-length string type cannot have size 0, so an empty text still gets a one-byte type
    // and is stored as a single NUL.
    H5Tset_size(t, std::max<size_t>(1, size_t(b.size())));
    H5Tset_cset(t, H5T_CSET_UTF8);
    H5Tset_strpad(t, H5T_STR_NULLPAD);
    H s(H5Screate(H5S_SCALAR), H5Sclose);
    H a(H5Acreate2(obj, name, t, s, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    H5Awrite(a, t, b.isEmpty() ? "" : b.constData());
}

template <typename T> void writeNumber(hid_t obj, const char *name, hid_t type, T v)
{
    H s(H5Screate(H5S_SCALAR), H5Sclose);
    H a(H5Acreate2(obj, name, type, s, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    H5Awrite(a, type, &v);
}

hid_t codesDataset(hid_t file, const char *name, hsize_t rows, hsize_t cols, int level)
{
    const hsize_t dims[2] = {rows, cols};
    H space(H5Screate_simple(2, dims, nullptr), H5Sclose);
    H plist(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
    // One chunk holds exactly one record's row, so each writeRow call touches a single chunk.
    const hsize_t chunk[2] = {1, cols};
    H5Pset_chunk(plist, 2, chunk);
    H5Pset_shuffle(plist);
    H5Pset_deflate(plist, unsigned(level));
    const quint16 zero = 0;
    // A row that is never written reads back as zeros.
    H5Pset_fill_value(plist, H5T_NATIVE_UINT16, &zero);
    // The file keeps little-endian uint16 whatever the host is; writes pass native uint16 and HDF5
    // converts.
    return H5Dcreate2(file, name, H5T_STD_U16LE, space, H5P_DEFAULT, plist, H5P_DEFAULT);
}

bool writeRow(hid_t ds, hsize_t row, hsize_t cols, const quint16 *codes)
{
    H fs(H5Dget_space(ds), H5Sclose);
    const hsize_t start[2] = {row, 0}, count[2] = {1, cols};
    // Selects row `row`, columns 0 to cols-1; the 1×cols memory space below matches it element for
    // element.
    H5Sselect_hyperslab(fs, H5S_SELECT_SET, start, nullptr, count, nullptr);
    H ms(H5Screate_simple(2, count, nullptr), H5Sclose);
    return H5Dwrite(ds, H5T_NATIVE_UINT16, ms, fs, H5P_DEFAULT, codes) >= 0;
}

// The errno the file driver met in the HDF5 call that just failed (its message says
// "errno = 28"), 0 when none is told.
int driverErrno()
{
    int found = 0;
    H5Ewalk2(
        H5E_DEFAULT, H5E_WALK_DOWNWARD,
        [](unsigned, const H5E_error2_t *e, void *data) -> herr_t {
            int &n = *static_cast<int *>(data);
            const char *at = e && e->desc ? std::strstr(e->desc, "errno = ") : nullptr;
            // Only the first match in walk order is kept: a description "… errno = 28" gives 28,
            // and atoi starts just after the 8-character prefix.
            if (at && n == 0) n = std::atoi(at + 8);
            return 0;
        },
        &found);
    return found;
}

QString valueText(const char *ch, const QString &unit)
{
    // ("u", "V") gives "(code - offset_u) * factor_u in V", naming the table's offset_u and
    // factor_u fields.
    return QStringLiteral("(code - offset_%1) * factor_%1 in %2").arg(QLatin1String(ch), unit);
}

} // namespace

ConvertResult SpillToH5(const QString &spillPath, const QString &h5Path, quint64 missing,
                        int deflateLevel, quint64 expected)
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
    // Starts at 1 so that an empty spill file still yields a 0×1 dataset with a valid {1, 1}
    // chunk.
    qint32 longest = 1;
    while (in.next(rec)) {
        rows.push_back(rec.h);
        longest = std::max(longest, rec.h.length);
    }
    r.tornBytes = in.tornBytes();
    if (in.refused()) {
        r.error = spillPath + QStringLiteral(": ") + in.error();
        return r;
    }
    // Records the series published that are not in the spill file (the writer had not taken
    // them yet) are missing from the archive like those the queue had no room for.
    if (expected > rows.size()) r.notWritten = expected - quint64(rows.size());

    const QString temp = runtime::TempFileNameFor(h5Path);
    const QByteArray tempName = QFile::encodeName(temp);
    bool ok = false;
    {
        H file(H5Fcreate(tempName.constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
        if (!file.ok()) {
            r.errorNumber = driverErrno();
            // The library may have made the file before it failed (a full disk).
            std::remove(tempName.constData());
            r.error = QStringLiteral("HDF5: %1 kann nicht angelegt werden").arg(temp);
            return r;
        }
        const SpillInfo &info = in.info();
        writeText(file, "program",
                  QStringLiteral("%1 %2").arg(QLatin1String(runtime::version::ProductName),
                                              QLatin1String(runtime::version::FileVersion)));
        writeNumber(file, "series", H5T_NATIVE_UINT32, info.series);
        writeNumber(file, "records", H5T_NATIVE_UINT64, quint64(rows.size()));
        // The attribute adds the caller's count to the records that never reached the spill file.
        writeNumber(file, "missing_records", H5T_NATIVE_UINT64, missing + r.notWritten);
        writeText(file, "unit_u", info.unitU);
        writeText(file, "unit_i", info.unitI);
        writeText(file, "unit_time_ns", QStringLiteral("ns since 1970-01-01 00:00 UTC"));
        writeText(file, "unit_sample_frequency", QStringLiteral("Hz"));
        writeText(file, "unit_capacitance", QStringLiteral("pF"));
        writeText(file, "settings", runtime::fromCp1252(info.settings));
        writeNumber(file, "element", H5T_NATIVE_INT32, info.element);
        writeNumber(file, "ac_mode", H5T_NATIVE_UINT8, quint8(info.acMode));
        writeNumber(file, "negative_polarity", H5T_NATIVE_UINT8, quint8(info.negativePolarity));
        writeText(file, "element_id", info.elementId);

        const hsize_t n = hsize_t(rows.size()), cols = hsize_t(longest);
        H u(codesDataset(file, "U", n, cols, deflateLevel), H5Dclose);
        H i(codesDataset(file, "I", n, cols, deflateLevel), H5Dclose);
        ok = u.ok() && i.ok();
        if (!ok) r.errorNumber = driverErrno();
        if (ok) {
            writeText(u, "value", valueText("u", info.unitU));
            writeText(i, "value", valueText("i", info.unitI));
        }
        H type(rowType(), H5Tclose);
        const hsize_t tdims[1] = {n};
        H tspace(H5Screate_simple(1, tdims, nullptr), H5Sclose);
        H table(H5Dcreate2(file, TableName, type, tspace, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                H5Dclose);
        // Only the first failure sets errorNumber, so a later call cannot overwrite the errno that
        // caused it.
        const bool before = ok;
        ok = ok && table.ok() &&
             (n == 0 || H5Dwrite(table, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, rows.data()) >= 0);
        if (before && !ok) r.errorNumber = driverErrno();
        // Second pass: the codes, row by row.
        std::vector<quint16> pad(size_t(longest), 0);
        // Back to the first record; if the second pass yields fewer records than the first,
        // records ends below n and the check after the loop fails.
        in.seek(first);
        for (hsize_t k = 0; ok && k < n && in.next(rec); ++k) {
            const size_t len = size_t(rec.h.length);
            // With longest 5 and length 3, the row holds the 3 codes followed by 0, 0.
            std::copy(rec.u.begin(), rec.u.end(), pad.begin());
            std::fill(pad.begin() + qsizetype(len), pad.end(), 0);
            ok = writeRow(u, k, cols, pad.data());
            std::copy(rec.i.begin(), rec.i.end(), pad.begin());
            std::fill(pad.begin() + qsizetype(len), pad.end(), 0);
            ok = ok && writeRow(i, k, cols, pad.data());
            if (ok) ++r.records;
            else
                r.errorNumber = driverErrno();
        }
        // The flush runs only when every row was written.
        if (ok && r.records == qint64(n) && H5Fflush(file, H5F_SCOPE_GLOBAL) < 0) {
            r.errorNumber = driverErrno();
            ok = false;
        }
        ok = ok && r.records == qint64(n);
        // The datasets are closed before the file, so the file's close result covers the library's
        // final writes.
        table.closeNow();
        u.closeNow();
        i.closeNow();
        // The library's last writes are made at the close.
        if (!file.closeNow()) {
            if (ok) r.errorNumber = driverErrno();
            ok = false;
        }
    }
    // On disk, file and folder entry, before it counts as stored: the caller removes the spill
    // file next.
    if (ok && !runtime::SyncFileToDisk(temp)) {
        // SyncFileToDisk leaves its failure in errno.
        r.errorNumber = errno;
        ok = false;
    }
    // The rename replaces any existing archive under the real name in one step.
    if (ok && std::rename(tempName.constData(), QFile::encodeName(h5Path).constData()) != 0) {
        r.errorNumber = errno;
        ok = false;
    }
    // Syncing the folder makes the rename itself durable before the caller removes the spill file.
    if (ok) runtime::SyncFolderToDisk(QFileInfo(h5Path).absolutePath());
    if (!ok) {
        std::remove(tempName.constData());
        // An earlier, more specific message is kept.
        if (r.error.isEmpty()) r.error = QStringLiteral("HDF5: %1 nicht geschrieben").arg(h5Path);
        return r;
    }
    r.ok = true;
    return r;
}

} // namespace archive
