#pragma once
// What the archive's writer and reader share: a handle closed at scope end, the table's row
// type and the dataset names.
#include "core/archivequeue.h"

#include <QString>
#include <hdf5.h>

namespace archive
{
struct ArchiveFile;
}

namespace archive::h5
{

using Header = core::ArchiveRecordHeader;
inline constexpr char TableName[] = "Aufzeichnungen";

// Closes an HDF5 handle at scope end.
struct H {
    hid_t id = -1;
    herr_t (*close)(hid_t) = nullptr;
    H(hid_t i, herr_t (*c)(hid_t)) : id(i), close(c) {}
    ~H() { closeNow(); }
    H(const H &) = delete;
    H &operator=(const H &) = delete;
    operator hid_t() const { return id; }
    bool ok() const { return id >= 0; }
    // Closes it now; false when closing failed (a file's last writes).
    bool closeNow()
    {
        const bool done = id < 0 || !close || close(id) >= 0;
        id = -1;
        return done;
    }
};

// The table's row is the record header itself (series is an attribute of the file).
inline hid_t rowType()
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

// ReadH5Archive's work in this process (h5reader.cpp); ReadH5Archive runs it in a child.
bool ReadHere(const QString &path, ArchiveFile &out, QString *error);

} // namespace archive::h5
