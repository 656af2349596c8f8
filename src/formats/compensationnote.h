#pragma once
// The note beside a stored series that was measured with looping compensation:
// "<stem>_comp.ini" (code page 1252, CR LF, written atomically). The series files themselves
// keep their format and hold the compensated values the operator saw; the note says that
// compensation was on and how the estimated capacitance ranged over the stored curve points.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace formats
{

struct CapacitanceSummary {
    qint32 points = 0;                         // curve points looked at
    qint32 compensated = 0;                    // of them, points whose record was compensated
    double minPf = 0, medianPf = 0, maxPf = 0; // over the compensated points
};

// Over pf[0 .. count-1], NaN entries being points of records left raw. The median of an even
// number of values is the mean of the middle two. Allocates (a sorted copy): UI thread.
CapacitanceSummary SummariseCapacitance(const double *pf, qint32 count);

// The note in one line: "Kapazitiver Strom C·dU/dt abgezogen; C = 198,7 / 200,1 / 201,4 pF
// (min / Median / max) über 120 von 123 Kennlinienpunkten" (also the series' log line).
QString CompensationNoteLine(const CapacitanceSummary &s, bool compensationOn);

// The note's text (Windows-1252 bytes, CR LF).
QByteArray CompensationNoteText(const CapacitanceSummary &s, bool compensationOn);

// Whether a series deserves the note: compensation on now, or any point carries a C.
bool NeedsCompensationNote(bool compensationOn, const double *pf, qint32 count);

// Writes "<stem>_comp.ini" (stem: the series' path without extension, as for its other files)
// from the curve's capacitance array (core::TMaxwerte::CurveC up to CurveLastIndex). False if
// the file could not be written (`error`, when given: its errno); an existing note is then
// unchanged.
bool WriteCompensationNote(const QString &stem, const double *pf, qint32 count, bool compensationOn,
                           int *error = nullptr);

} // namespace formats
