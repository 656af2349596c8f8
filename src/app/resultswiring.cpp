#include "app/resultswiring.h"

#include "app/elementidentity.h"
#include "app/program.h"
#include "app/replaymode.h"
#include "app/testparameters.h"
#include "chart/chartfigures.h"
#include "chart/chartreference.h"
#include "chart/curvechart.h"
#include "dialogs/msgapi.h"
#include "dialogs/translate.h"
#include "results/resultswindow.h"
#include "results/resultswriter.h"
#include "results/storerow.h"
#include "runtime/environment.h"
#include "runtime/logfile.h"
#include "scope/scopesettings.h"

#include <QDesktopServices>
#include <QUrl>

namespace app
{
namespace
{
QString T(const char *text)
{
    return dialogs::Translate(QString::fromUtf8(text));
}

QString itemText(const QStringList &list, const TDigiPoti &poti)
{
    return list.value(poti.Value);
}

// Who was tested and with what: the series' element and recipe, the scope's identity as the
// instrument library gave it at its opening (none without a scope).
void addIdentity(results::ResultRow &row, const ElementIdentity *identity)
{
    if (identity) {
        const production::ElementContext c = identity->series();
        row.elementId = c.elementId;
        row.partNumber = c.partNumber;
        row.recipeName = c.recipeName;
        row.recipeVersion = c.recipeVersion;
        row.recipeChecksum = c.recipeChecksum;
    }
    const scope::ScopeSettings &s = scope::scopeSettings();
    if (s.SerialNumber != 0) row.scopeSerial = QString::number(s.SerialNumber);
    if (const quint32 d = s.CalibrationDate)
        row.scopeCalibration = QStringLiteral("%1-%2-%3")
                                   .arg(d >> 16, 4, 10, QLatin1Char('0'))
                                   .arg((d >> 8) & 0xFF, 2, 10, QLatin1Char('0'))
                                   .arg(d & 0xFF, 2, 10, QLatin1Char('0'));
}
} // namespace

bool OpenRowFolder(const QString &folder)
{
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) return true;
    // No file manager (or none that takes a folder): the operator hears why nothing opened.
    const QString text =
        T("Kein Dateimanager öffnet den Ordner:") + QStringLiteral("<BR>") + folder;
    runtime::LogWrite(QStringLiteral("ErrInfo"), text);
    dialogs::MsgError(text, false);
    return false;
}

ResultsService::ResultsService() = default;
ResultsService::ResultsService(ResultsService &&) noexcept = default;

ResultsService &ResultsService::operator=(ResultsService &&other) noexcept
{
    if (this != &other) {
        closeWriter();
        writer = std::move(other.writer);
        window = std::move(other.window);
    }
    return *this;
}

ResultsService::~ResultsService()
{
    closeWriter();
}

// The close never waits long for the database: a row it holds uncommitted stays in the queue
// file and goes out at the next start. A writer stuck beyond the deadline is left to end with
// the process (its object stays alive for the thread).
void ResultsService::closeWriter() noexcept
{
    if (!writer || writer->close(CloseDeadlineMs)) return;
    runtime::LogWrite(QStringLiteral("ErrInfo"),
                      QStringLiteral("Ergebnisdatenbank: Schreiber nach ") +
                          QString::number(CloseDeadlineMs) +
                          QStringLiteral(" ms nicht beendet; wartende Ergebnisse bleiben in der "
                                         "Warteschlange"));
    (void)writer.release();
}

ResultsService WireResults(const ProgramWindows &w)
{
    const runtime::Environment &e = runtime::env();
    const results::DatabaseConfig config = results::LoadDatabaseConfig(e.Datapath);
    if (!config.problem.isEmpty()) dialogs::MsgError(config.problem, false);
    auto writer =
        std::make_unique<results::ResultsWriter>(config, results::QueueFile(e.ProgramIniFile));
    results::ResultsWriter *wr = writer.get();
    const results::StationInfo station = results::CurrentStation(e.AppPath);
    TFoVRT900 *main = w.main;
    chart::CurveChart *chart = w.main->xyChart;
    const ElementIdentity *identity = w.identity;
    QObject::connect(
        w.storage, &series::SeriesStorage::seriesStored, wr,
        [wr, main, chart, station, identity](const series::StoredSeries &stored) {
            // A replayed series judges an element tested before: a row of its own would count
            // that element twice in its lot's yield and Cpk.
            if (ReplayActive()) {
                runtime::LogWrite(
                    QStringLiteral("Info"),
                    QStringLiteral("Wiedergabe: ") + stored.stem +
                        QStringLiteral(" nicht in die Ergebnisdatenbank geschrieben"));
                return;
            }
            results::SeriesSettings s;
            if (const TestParameters *p = main->params()) {
                s.element = itemText(p->MessElemente, p->PotiMesselement);
                s.voltageRange = itemText(p->Spannungsbereiche, p->PotiSpannungsbereich);
                s.currentRange = itemText(p->Strombereiche, p->PotiStrombereich);
                s.rate = itemText(p->Messraten, p->PotiMessrate);
            }
            chart::ChartReference *ref = chart->reference();
            if (ref->active()) {
                s.referenceFile = ref->file();
                if (ref->figures().compared > 0) s.deviationPercent = ref->figures().maxPercent;
            }
            results::ResultRow row =
                results::BuildRow(station, stored, s, chart->figures()->report(stored.curve));
            addIdentity(row, identity);
            wr->submit(row);
        },
        Qt::DirectConnection);
    // One notice when rows start waiting, one when they have all gone to the database; rows
    // the database refused are said each with its stem, never as handed over.
    struct Announced {
        bool waiting = false;
        qint64 deliveredBefore = 0;
    };
    auto announced = std::make_shared<Announced>();
    QObject::connect(wr, &results::ResultsWriter::failed, main, [](const QString &reason) {
        runtime::LogWrite(QStringLiteral("ErrInfo"),
                          QStringLiteral("Ergebnisdatenbank: ") + reason);
    });
    QObject::connect(wr, &results::ResultsWriter::rowRefused, main,
                     [](const QString &stem, const QString &reason) {
                         const QString text =
                             T("Ergebnisdatenbank verweigert das Ergebnis ") + stem +
                             QStringLiteral(": ") + reason +
                             T(" (zurückgelegt in der Warteschlange, Tabelle refused)");
                         runtime::LogWrite(QStringLiteral("ErrInfo"), text);
                         dialogs::MsgError(text);
                     });
    QObject::connect(
        wr, &results::ResultsWriter::waitingChanged, main, [announced, wr](int waiting) {
            if (waiting > 0 && !announced->waiting) {
                announced->waiting = true;
                announced->deliveredBefore = wr->delivered();
                const QString text =
                    T("Ergebnisdatenbank nicht erreichbar: Ergebnisse warten in der "
                      "Warteschlange (") +
                    QString::number(waiting) + u')';
                runtime::LogWrite(QStringLiteral("ErrInfo"), text);
                dialogs::MsgInfo(text);
            } else if (waiting == 0 && announced->waiting) {
                announced->waiting = false;
                if (wr->delivered() == announced->deliveredBefore) return; // all refused: said so
                const QString text = T("Wartende Ergebnisse an die Datenbank übergeben");
                runtime::LogWrite(QStringLiteral("Info"), text);
                dialogs::MsgInfo(text);
            }
        });
    ResultsService service;
    service.writer = std::move(writer);
    service.window = std::make_unique<results::ResultsWindow>(config, e.Datapath);
    results::ResultsWindow *window = service.window.get();
    QObject::connect(window, &results::ResultsWindow::folderRequested, window, &OpenRowFolder);
    QObject::connect(chart, &chart::CurveChart::resultsRequested, window, [window] {
        window->show();
        window->raise();
        window->activateWindow();
    });
    return service;
}

} // namespace app
