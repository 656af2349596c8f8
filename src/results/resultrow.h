#pragma once
// One stored series as the results database keeps it. Values in volts, amperes, ohms and
// picofarads; NaN where a figure was not reached, a limit is not set or a value is unknown.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cmath>
#include <limits>

namespace results
{

inline constexpr double Unknown = std::numeric_limits<double>::quiet_NaN();

struct FigureColumns {
    double value = Unknown, min = Unknown, max = Unknown;
};

struct ResultRow {
    QString stationHost, stationFolder; // together with stem and storedAt: the unique key
    QString operatorName, programVersion;
    QString storedAt; // local time "yyyy-MM-ddTHH:mm:ss.zzz", sorts as text
    QString testName;
    qint64 runningNumber = 0;
    QString stem;
    QString element, voltageRange, currentRange, rate;
    double maxVoltage = Unknown, maxCurrent = Unknown;
    int points = 0;
    QString seriesEnd; // "Grenzwertstopp", "Rampenende", "vorzeitig beendet", "läuft"
    FigureColumns uBeiIref, iLeck, alpha, rDyn;
    QString limitsVerdict, limitsReason;
    QString referenceFile;
    double deviationPercent = Unknown; // the largest deviation from the reference, with sign
    QString referenceVerdict;
    double compensationPf = Unknown;
    QString verdict;   // "i.O.", "n.i.O.", "—"
    QStringList files; // relative to the data folder
    // Who was tested and with which recipe (empty where the station had none).
    QString elementId, partNumber, recipeName, recipeVersion, recipeChecksum;
    // The how-manieth test of this element ID in this lot; set by the database at the insert
    // (1 without an ID).
    int attempt = 1;
    // The instruments: the scope's serial number and calibration date ("yyyy-MM-dd"), and the
    // unit's own identification where it reports one.
    QString scopeSerial, scopeCalibration, unitIdentity;
};

// The columns in the order `RowValues` gives them (the table's columns after `id`).
const QStringList &RowColumns();
// The row's values in that order; a NaN becomes NULL.
QVariantList RowValues(const ResultRow &r);
// A row back from the values of `RowColumns` (NULL becomes NaN).
ResultRow RowFromValues(const QVariantList &v);

} // namespace results
