/*
 * Turns a `ResultRow` into one flat list of values in the order of `RowColumns` and back again.
 * The queue file, the database insert and the CSV export all bind or read rows through this list.
 * `RowColumns`, `RowValues` and `RowFromValues` must therefore walk the same order: a column added
 * to one has to be added at the same place in the other two.
 */
#include "results/resultrow.h"

namespace results
{
namespace
{
// NaN and infinity both become a NULL still typed Double. The column then stores NULL, and the CSV
// export still sees a real and writes an empty field. An infinity comes back from `fromReal` as
// NaN, not as infinity.
QVariant real(double v)
{
    return std::isfinite(v) ? QVariant(v) : QVariant(QMetaType(QMetaType::Double));
}
// Texts are never NULL: an empty field is an empty text (the columns are NOT NULL).
QVariant text(const QString &s)
{
    // A default-constructed QString is null and would bind as NULL, which a NOT NULL column
    // refuses; an empty non-null text binds as ''.
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}
double fromReal(const QVariant &v)
{
    return v.isNull() ? Unknown : v.toDouble();
}
} // namespace

// The list is built once and returned by reference. `ElementColumns` takes its tail from
// element_id on, so the columns of that group must stay last.
const QStringList &RowColumns()
{
    static const QStringList columns{
        QStringLiteral("station_host"),
        QStringLiteral("station_folder"),
        QStringLiteral("operator_name"),
        QStringLiteral("program_version"),
        QStringLiteral("stored_at"),
        QStringLiteral("test_name"),
        QStringLiteral("running_number"),
        QStringLiteral("stem"),
        QStringLiteral("element"),
        QStringLiteral("voltage_range"),
        QStringLiteral("current_range"),
        QStringLiteral("rate"),
        QStringLiteral("max_voltage"),
        QStringLiteral("max_current"),
        QStringLiteral("points"),
        QStringLiteral("series_end"),
        QStringLiteral("u_bei_iref"),
        QStringLiteral("u_bei_iref_min"),
        QStringLiteral("u_bei_iref_max"),
        QStringLiteral("i_leck"),
        QStringLiteral("i_leck_min"),
        QStringLiteral("i_leck_max"),
        QStringLiteral("alpha"),
        QStringLiteral("alpha_min"),
        QStringLiteral("alpha_max"),
        QStringLiteral("r_dyn"),
        QStringLiteral("r_dyn_min"),
        QStringLiteral("r_dyn_max"),
        QStringLiteral("limits_verdict"),
        QStringLiteral("limits_reason"),
        QStringLiteral("reference_file"),
        QStringLiteral("deviation_percent"),
        QStringLiteral("reference_verdict"),
        QStringLiteral("compensation_pf"),
        QStringLiteral("verdict"),
        QStringLiteral("files"),
        QStringLiteral("element_id"),
        QStringLiteral("part_number"),
        QStringLiteral("recipe_name"),
        QStringLiteral("recipe_version"),
        QStringLiteral("recipe_checksum"),
        QStringLiteral("attempt"),
        QStringLiteral("scope_serial"),
        QStringLiteral("scope_calibration"),
        QStringLiteral("unit_identity"),
    };
    return columns;
}

QVariantList RowValues(const ResultRow &r)
{
    // runningNumber and points go in as plain integers; only doubles pass through `real` and texts
    // through `text`.
    QVariantList v{text(r.stationHost),    text(r.stationFolder), text(r.operatorName),
                   text(r.programVersion), text(r.storedAt),      text(r.testName),
                   r.runningNumber,        text(r.stem),          text(r.element),
                   text(r.voltageRange),   text(r.currentRange),  text(r.rate),
                   real(r.maxVoltage),     real(r.maxCurrent),    r.points,
                   text(r.seriesEnd)};
    // Each figure fills three columns (value, min, max) in the order uBeiIref, iLeck, alpha, rDyn,
    // matching u_bei_iref through r_dyn_max.
    for (const FigureColumns *f : {&r.uBeiIref, &r.iLeck, &r.alpha, &r.rDyn})
        v << real(f->value) << real(f->min) << real(f->max);
    v << text(r.limitsVerdict) << text(r.limitsReason) << text(r.referenceFile)
      << real(r.deviationPercent) << text(r.referenceVerdict) << real(r.compensationPf)
      << text(r.verdict) << text(r.files.join(QLatin1Char('\n')));
    v << text(r.elementId) << text(r.partNumber) << text(r.recipeName) << text(r.recipeVersion)
      << text(r.recipeChecksum) << r.attempt << text(r.scopeSerial) << text(r.scopeCalibration)
      << text(r.unitIdentity);
    return v;
}

ResultRow RowFromValues(const QVariantList &v)
{
    ResultRow r;
    // A list shorter than the columns gives a default row (empty texts, Unknown figures) rather
    // than reading past its end.
    if (v.size() < RowColumns().size()) return r;
    int i = 0;
    // Both lambdas advance the shared index, so the order of the calls below is the column order.
    auto text = [&] { return v[i++].toString(); };
    auto number = [&] { return fromReal(v[i++]); };
    r.stationHost = text();
    r.stationFolder = text();
    r.operatorName = text();
    r.programVersion = text();
    r.storedAt = text();
    r.testName = text();
    r.runningNumber = v[i++].toLongLong();
    r.stem = text();
    r.element = text();
    r.voltageRange = text();
    r.currentRange = text();
    r.rate = text();
    r.maxVoltage = number();
    r.maxCurrent = number();
    r.points = v[i++].toInt();
    r.seriesEnd = text();
    for (FigureColumns *f : {&r.uBeiIref, &r.iLeck, &r.alpha, &r.rDyn}) {
        f->value = number();
        f->min = number();
        f->max = number();
    }
    r.limitsVerdict = text();
    r.limitsReason = text();
    r.referenceFile = text();
    r.deviationPercent = number();
    r.referenceVerdict = text();
    r.compensationPf = number();
    r.verdict = text();
    const QString files = text();
    // An empty text becomes an empty list, not a list holding one empty name.
    r.files = files.isEmpty() ? QStringList{} : files.split(QLatin1Char('\n'));
    r.elementId = text();
    r.partNumber = text();
    r.recipeName = text();
    r.recipeVersion = text();
    r.recipeChecksum = text();
    const QVariant attempt = v[i++];
    // A NULL attempt reads as 1, the same value an element without an ID gets.
    r.attempt = attempt.isNull() ? 1 : attempt.toInt();
    r.scopeSerial = text();
    r.scopeCalibration = text();
    r.unitIdentity = text();
    return r;
}

} // namespace results
