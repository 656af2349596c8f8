/*
 * Header and Fill build record k's header and its sample codes from the series, k and length
 * alone, and SameRecord rebuilds them to check a record read back. It checks the header first,
 * then the two code counts, then each code. It stops at the first difference and writes why into
 * `why`, so `why` must not be null.
 */
#pragma once
// Records with known contents for the archive tests: every field and every code follows from
// the record's number, so a record read back can be checked against the one written.
#include "archive/spillfile.h"
#include "core/archivequeue.h"

#include <cmath>
#include <limits>

namespace archivetest
{

inline quint16 CodeU(quint32 k, qint32 s)
{
    // Unsigned arithmetic wraps, and the mask keeps the low 16 bits; for example k=1, s=2 gives
    // 7919+62=7981.
    return quint16((k * 7919u + quint32(s) * 31u) & 0xFFFFu);
}
inline quint16 CodeI(quint32 k, qint32 s)
{
    return quint16((k * 104729u + quint32(s) * 17u + 5u) & 0xFFFFu);
}

inline core::ArchiveRecordHeader Header(quint32 series, quint32 k, qint32 length)
{
    core::ArchiveRecordHeader h;
    h.series = series;
    h.index = k;
    h.timeNs = 1765620000123456789LL + qint64(k) * 19230769LL;
    h.sampleFrequency = 5e6;
    h.length = length;
    h.rangeU = 3;
    h.rangeI = 2;
    h.offsetU = 32768 + qint32(k);
    h.offsetI = 32700 - qint32(k);
    h.fU = 0.00123f + float(k) * 1e-6f;
    h.fI = 0.0456f;
    h.setpoint = 1500.5 + k;
    // Needs length > 0, since length is the divisor.
    h.maxIndex = qint32(k) % length;
    h.uMax = 1.25 * k;
    h.iMax = -0.5 * k;
    h.maxMethode = qint32(k % 4);
    h.compensationMark = qint32(k % 2);
    // Odd records carry a capacitance and even ones carry NaN, so both kinds pass through the
    // archive.
    h.capacitancePf = k % 2 ? 123.25 + k : std::numeric_limits<double>::quiet_NaN();
    h.bottomU = -1;
    h.topU = 4096 + qint32(k);
    h.bottomI = 2;
    h.topI = 65535;
    h.limitU = 1.75;
    h.limitI = 0.5 + k;
    return h;
}

// u and i must each have room for length codes.
inline void Fill(quint32 k, qint32 length, quint16 *u, quint16 *i)
{
    for (qint32 s = 0; s < length; ++s) {
        u[s] = CodeU(k, s);
        i[s] = CodeI(k, s);
    }
}

// Every field of the header and every code equal to record k's.
inline bool SameRecord(const archive::SpillRecord &r, quint32 series, quint32 k, qint32 length,
                       QString *why)
{
    const core::ArchiveRecordHeader e = Header(series, k, length);
    const core::ArchiveRecordHeader &h = r.h;
    // NaN never equals itself, so two NaNs count as the same value here.
    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    const bool header =
        h.series == e.series && h.index == e.index && h.timeNs == e.timeNs &&
        h.sampleFrequency == e.sampleFrequency && h.length == e.length && h.rangeU == e.rangeU &&
        h.rangeI == e.rangeI && h.offsetU == e.offsetU && h.offsetI == e.offsetI && h.fU == e.fU &&
        h.fI == e.fI && h.setpoint == e.setpoint && h.maxIndex == e.maxIndex && h.uMax == e.uMax &&
        h.iMax == e.iMax && h.maxMethode == e.maxMethode &&
        h.compensationMark == e.compensationMark && same(h.capacitancePf, e.capacitancePf) &&
        h.bottomU == e.bottomU && h.topU == e.topU && h.bottomI == e.bottomI && h.topI == e.topI &&
        h.limitU == e.limitU && h.limitI == e.limitI;
    if (!header) {
        *why = QStringLiteral("record %1: header differs").arg(k);
        return false;
    }
    // Sizes are checked before the loop, so indexing up to length stays in range.
    if (r.u.size() != size_t(length) || r.i.size() != size_t(length)) {
        *why = QStringLiteral("record %1: %2 codes").arg(k).arg(r.u.size());
        return false;
    }
    for (qint32 s = 0; s < length; ++s)
        if (r.u[size_t(s)] != CodeU(k, s) || r.i[size_t(s)] != CodeI(k, s)) {
            *why = QStringLiteral("record %1: code %2 differs").arg(k).arg(s);
            return false;
        }
    return true;
}

} // namespace archivetest
