#pragma once
// The element figures of a stored series and the checks on them: "<stem>_kennwerte.ini" beside
// the series' other files, code page 1252 with CR LF, written atomically.
#include "analysis/figurecheck.h"

#include <QDateTime>
#include <QString>
#include <array>

namespace formats
{

struct FigureReport {
    int points = 0;
    analysis::FigureTargets targets; // amperes and volts as used
    // The settings' texts of Iref, Ialpha1, Ialpha2, ULeck ("50 %", "0,5 mA").
    std::array<QString, 4> targetTexts;
    analysis::ElementFigures figures;
    analysis::FigureLimits limits;
    analysis::SeriesEnd end = analysis::SeriesEnd::Running;
    analysis::CheckResult limitsCheck;
    bool referenceSet = false;
    analysis::Verdict referenceVerdict = analysis::Verdict::None;
    QString referenceReason;
    analysis::Verdict overall = analysis::Verdict::None;
    QString elementId; // the series' element, empty: none given
};

// Section [Kennwerte]: Punkte, Serienende. One section per figure ([UBeiIref], [ILeck],
// [Alpha], [RDyn]): Wert (empty: not reached, or below the noise), Einheit, for ILeck Unter
// (the bound a current within the noise lies below, else empty) and Hinweis ("unter der
// Auflösung" then, else empty), where it was taken (BeiStrom /
// BeiSpannung, or Strom1, Strom2, Spannung1, Spannung2 for Alpha and RDyn, in A and V), Vorgabe
// (the setting's text), Punkt (1-based, the upper of the two points it lies between), Min, Max
// (empty: none; "ungültig" for a setting that could not be read), Pruefung and Grund of that
// figure's limits. Section [Pruefung]: Referenz, ReferenzGrund, Grenzwerte, GrenzwerteGrund,
// Urteil, Datum (dd.MM.yyyy), Zeit (hh:mm:ss), Pruefling (the element's ID, only with one). A check
// that is not configured is left empty. Volts, amperes and ohms as "0.000000E+0", alpha with three
// decimals, with the program's decimal separator.
QString FigureIniText(const FigureReport &r, const QDateTime &when);

// "Grenzwertstopp", "Rampenende", "vorzeitig beendet", "läuft".
QString SeriesEndText(analysis::SeriesEnd e);

// "<folder>/<stem>_kennwerte.ini".
QString FigureIniPath(const QString &folder, const QString &stem);

// Creates the folder if needed; false if the file could not be written (the old one stays;
// `error`, when given, holds the errno).
bool WriteFigureIni(const QString &path, const FigureReport &r, const QDateTime &when,
                    int *error = nullptr);

} // namespace formats
