/*
 * Registers three notes with a series storage as extra files, each with a wanted check and a
 * writer that run after the five files from the same copy of the curve. The reference and figures
 * writers keep the chart's `ChartReference` and `ChartFigures` pointers from registration, so
 * those objects must outlive the storage. Every writer reports through `written()`, and the
 * storage turns a failed result into a message or, on a full disk, into the store's single
 * message.
 */
#include "series/seriesnotes.h"

#include "chart/chartfigures.h"
#include "chart/chartreference.h"
#include "chart/curvechart.h"
#include "formats/compensationnote.h"
#include "runtime/strings.h"
#include "series/seriesstorage.h"
#include "settings/programsettings.h"

namespace series
{
namespace
{
// On success the error number is dropped, so an errno left behind by a writer that returned true
// never reaches the storage's failure handling; the reason is always empty here.
SeriesStorage::FileResult written(bool ok, int error)
{
    return {ok, ok ? 0 : error, {}};
}
} // namespace

void AddSeriesNotes(SeriesStorage &storage, chart::CurveChart &chart)
{
    chart::ChartReference *reference = chart.reference();
    storage.addExtraFile(
        {QStringLiteral("_ref.ini"),
         [reference](const formats::SeriesCurve &) { return reference->active(); },
         [reference](const QString &stem, const QString &dataPath, const formats::SeriesCurve &c) {
             int error = 0;
             const bool ok = reference->storeBeside(dataPath, stem, c, &error);
             return written(ok, error);
         }});
    chart::ChartFigures *figures = chart.figures();
    storage.addExtraFile(
        {QStringLiteral("_kennwerte.ini"),
         {},
         [figures](const QString &stem, const QString &dataPath, const formats::SeriesCurve &c) {
             int error = 0;
             const bool ok = figures->storeBeside(dataPath, stem, c, &error);
             return written(ok, error);
         }});
    storage.addExtraFile(
        {QStringLiteral("_comp.ini"),
         [](const formats::SeriesCurve &c) {
             // Without capacitance values the note check gets a count of 0 with the empty vector's
             // data pointer, not the curve's point count.
             const qint32 n = c.C.empty() ? 0 : c.points();
             return formats::NeedsCompensationNote(settings::programSettings().Kompensation.load(),
                                                   c.C.data(), n);
         },
         [](const QString &stem, const QString &dataPath, const formats::SeriesCurve &c) {
             // The compensation setting is read again at write time, not carried over from the
             // wanted check.
             const bool on = settings::programSettings().Kompensation.load();
             const qint32 n = c.C.empty() ? 0 : c.points();
             int error = 0;
             const bool ok = formats::WriteCompensationNote(dataPath + runtime::PathSep + stem,
                                                            c.C.data(), n, on, &error);
             return written(ok, error);
         }});
}

} // namespace series
