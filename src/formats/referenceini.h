#pragma once
// The verdict of a stored series against its reference: "<stem>_ref.ini" beside the series'
// other files, code page 1252 with CR LF, written atomically.
#include "analysis/referencecompare.h"

#include <QDateTime>
#include <QString>

namespace formats
{

struct ReferenceReport {
    QString file;            // the reference curve file
    double tolerance = 10;   // percent
    double floorPercent = 0; // of the reference's highest current
    double floorCurrent = 0; // amperes: curve points below it were not compared
    analysis::DeviationFigures figures;
    analysis::Verdict verdict = analysis::Verdict::None;
};

// Section [Referenz]: Datei, Toleranz (%), Stromschwelle (%), VergleichAbStrom (A), Punkte,
// MaxAbweichung (%, signed), RmsAbweichung (%), StromBeiMax (A, "0.000000E+0"), Urteil, Datum
// (dd.MM.yyyy), Zeit (hh:mm:ss). Numbers with the program's decimal separator; without compared
// points the three figures stay empty.
QString ReferenceIniText(const ReferenceReport &r, const QDateTime &when);

// "0.000000E+0": one digit, six decimals, the exponent's sign always, no leading zeros.
QString ScientificText(double v, QChar sep);

// "<folder>/<stem>_ref.ini".
QString ReferenceIniPath(const QString &folder, const QString &stem);

// Creates the folder if needed; false if the file could not be written (the old one stays;
// `error`, when given, holds the errno).
bool WriteReferenceIni(const QString &path, const ReferenceReport &r, const QDateTime &when,
                       int *error = nullptr);

} // namespace formats
