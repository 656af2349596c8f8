/*
 * Opens the archived record behind a clicked curve point in the X-Y-T view. The constructor
 * connects the chart's point click to open. A replay takes the record from the in-memory archive
 * and converts it with the station's current settings; otherwise the live writer locates it in its
 * spill file and it is converted with the settings stored in its header. Each refusal goes through
 * fail, which keeps the text for lastMessage and reports it once.
 */
#include "app/recordtrace.h"

#include "archive/archivewriter.h"
#include "archive/h5archive.h"
#include "chart/curvechart.h"
#include "chart/tfoxyt.h"
#include "core/hooks.h"
#include "dialogs/translate.h"
#include "scope/archivedrecord.h"
#include "settings/programsettings.h"

#include <QDateTime>

namespace app
{
namespace
{

using dialogs::Translate;

// How long a click may wait for the writer to take a record just published.
constexpr int DrainMs = 2000;

// Nanoseconds are cut to whole milliseconds (1999999 ns gives 1 ms) and shown in local time as
// hours, minutes, seconds and milliseconds.
QString recordTime(qint64 timeNs)
{
    return QDateTime::fromMSecsSinceEpoch(timeNs / 1000000)
        .toLocalTime()
        .toString(QStringLiteral("HH:mm:ss,zzz"));
}

} // namespace

RecordTrace::RecordTrace(chart::CurveChart *chart, chart::TFoXYT *view, Sources sources,
                         std::function<void()> showView, QObject *parent)
    : QObject(parent), view_(view), sources_(std::move(sources)), showView_(std::move(showView))
{
    connect(chart, &chart::CurveChart::curvePointClicked, this,
            [this](int index, quint64 record) { open(index, record); });
}

// Always returns false, so every refusal in open is a single return fail(...).
bool RecordTrace::fail(const QString &text)
{
    message_ = text;
    core::MsgError(text, false);
    return false;
}

bool RecordTrace::open(int index, quint64 record)
{
    // index is 0-based but the label is 1-based: index 0 reads "Kennlinienpunkt 1".
    const QString point =
        Translate(QStringLiteral("Kennlinienpunkt")) + u' ' + QString::number(index + 1);
    if (record == core::NoCurveRecord)
        return fail(point + QStringLiteral(": ") +
                    Translate(QStringLiteral("keine Aufzeichnung bekannt")));
    // The tag carries both the record number and its series; NoCurveRecord marks a point with
    // neither.
    const quint32 number = core::CurveRecordNumber(record);
    const QString name = Translate(QStringLiteral("Aufzeichnung")) + u' ' + QString::number(number);

    archive::SpillRecord rec;
    archive::SpillInfo info;
    scope::ArchivedConversion how;
    QString error;
    if (sources_.replay) {
        // In a replay the record number indexes the replayed list directly and the series is not
        // used.
        const auto &records = sources_.replay->records;
        if (number >= records.size())
            return fail(point + QStringLiteral(": ") + name + u' ' +
                        Translate(QStringLiteral("ist nicht im Archiv")));
        rec = records[number];
        info = sources_.replay->info;
        // As the replay converted it: with the station's current settings.
        const settings::ProgramSettings &ps = settings::programSettings();
        how.maxMethode = ps.MAxMethode.load();
        how.compensate = ps.Kompensation.load();
    } else {
        archive::ArchiveWriter *w = sources_.writer;
        if (!w)
            return fail(
                point + QStringLiteral(": ") +
                Translate(QStringLiteral(
                    "Aufzeichnung nicht verfügbar, das Archiv ist ausgeschaltet (Archiv=Nein)")));
        const quint32 series = core::CurveRecordSeries(record);
        QString path;
        qint64 offset = 0;
        // Published before its point reached the curve; the writer may not have taken it yet.
        if (!w->locate(series, number, path, offset)) {
            w->drain(DrainMs);
            if (!w->locate(series, number, path, offset)) {
                const bool missing = w->missing(series) > 0;
                return fail(
                    point + QStringLiteral(": ") + name + u' ' +
                    (missing ? Translate(QStringLiteral("fehlt im Archiv (Warteschlange war voll)"))
                             : Translate(QStringLiteral("ist nicht im Archiv"))));
            }
        }
        if (!archive::ReadSpillRecordAt(path, offset, rec, &info, &error))
            return fail(point + QStringLiteral(": ") + name + u' ' +
                        Translate(QStringLiteral("nicht lesbar")) + QStringLiteral(" (") + error +
                        u')');
        // As it was measured.
        how.maxMethode = rec.h.maxMethode;
        // Any mark other than Off counts as compensated.
        how.compensate = rec.h.compensationMark != qint32(core::CompensationMark::Off);
    }
    // Made once and reused by every later conversion.
    if (!scratch_) scratch_ = std::make_unique<scope::CompensationScratch>();
    if (!scope::ConvertArchivedRecord(rec, info, how, sample_, *scratch_, &error))
        return fail(point + QStringLiteral(": ") + error);
    // Cleared only on success, so lastMessage keeps the latest failure until a record opens.
    message_.clear();
    view_->showRecord(sample_, point + QStringLiteral(", ") + name + QStringLiteral(" (") +
                                   recordTime(rec.h.timeNs) + u')');
    if (showView_) showView_();
    core::LogTraffic(QStringLiteral(" Plot xyt ") + point + QStringLiteral(", ") + name);
    return true;
}

} // namespace app
