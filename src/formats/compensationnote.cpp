/*
 * Builds and writes the compensation note for a stored series. SummariseCapacitance reduces the
 * per-point capacitance array to counts plus minimum, median and maximum. CompensationNoteLine
 * turns that summary into one German sentence, and CompensationNoteText wraps the counts, figures
 * and sentence into an INI section as Windows-1252 bytes with CR LF. WriteCompensationNote chains
 * these and hands the bytes to the atomic writer, while NeedsCompensationNote decides beforehand
 * whether a note is wanted at all.
 */
#include "formats/compensationnote.h"

#include "runtime/atomicfile.h"
#include "runtime/codec1252.h"
#include "runtime/strings.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace formats
{

CapacitanceSummary SummariseCapacitance(const double *pf, qint32 count)
{
    CapacitanceSummary s;
    // A negative count is reported as zero points, and the loop below then runs no iteration.
    s.points = std::max<qint32>(count, 0);
    std::vector<double> v;
    v.reserve(size_t(s.points));
    // Non-finite entries (NaN marks a raw point) are skipped, so compensated can be lower than
    // points; {200, NaN, 198} gives points 3, compensated 2.
    for (qint32 k = 0; k < count; ++k)
        if (std::isfinite(pf[k])) v.push_back(pf[k]);
    s.compensated = qint32(v.size());
    // With nothing compensated, min, median and max stay 0; both note builders check compensated
    // before using them.
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    s.minPf = v.front();
    s.maxPf = v.back();
    // Example: sorted {198, 199, 201, 202} gives m = 2 and median (199 + 201) / 2 = 200; with five
    // values m = 2 picks the middle one directly.
    s.medianPf = v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
    return s;
}

QString CompensationNoteLine(const CapacitanceSummary &s, bool compensationOn)
{
    auto pf = [](double v) { return runtime::FloatToStrDec(v, 1); };
    if (s.compensated > 0)
        return QStringLiteral("Kapazitiver Strom C·dU/dt abgezogen; C = %1 / %2 / %3 pF "
                              "(min / Median / max) über %4 von %5 Kennlinienpunkten")
            .arg(pf(s.minPf), pf(s.medianPf), pf(s.maxPf))
            .arg(s.compensated)
            .arg(s.points);
    return QStringLiteral("Kompensation %1, kein Kennlinienpunkt kompensiert")
        .arg(compensationOn ? QStringLiteral("ein") : QStringLiteral("aus"));
}

QByteArray CompensationNoteText(const CapacitanceSummary &s, bool compensationOn)
{
    auto pf = [](double v) { return runtime::FloatToStrDec(v, 1); };
    QStringList lines;
    lines << QStringLiteral("[Kompensation]")
          << QStringLiteral("Kompensation=") +
                 (compensationOn ? QStringLiteral("Ja") : QStringLiteral("Nein"))
          << QStringLiteral("Kennlinienpunkte=") + QString::number(s.points)
          << QStringLiteral("Kompensiert=") + QString::number(s.compensated);
    if (s.compensated > 0)
        lines << QStringLiteral("CminPf=") + pf(s.minPf)
              << QStringLiteral("CMedianPf=") + pf(s.medianPf)
              << QStringLiteral("CmaxPf=") + pf(s.maxPf);
    lines << QStringLiteral("Notiz=") + CompensationNoteLine(s, compensationOn);
    // Every line, the last included, ends in CR LF before the text is converted to code page 1252.
    return runtime::toCp1252(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

bool NeedsCompensationNote(bool compensationOn, const double *pf, qint32 count)
{
    // With compensation on, the note is written even when no point carries a finite capacitance,
    // so it can state that none was compensated.
    if (compensationOn) return true;
    for (qint32 k = 0; k < count; ++k)
        if (std::isfinite(pf[k])) return true;
    return false;
}

bool WriteCompensationNote(const QString &stem, const double *pf, qint32 count, bool compensationOn,
                           int *error)
{
    return runtime::WriteFileAtomically(
        stem + QStringLiteral("_comp.ini"),
        CompensationNoteText(SummariseCapacitance(pf, count), compensationOn), error);
}

} // namespace formats
