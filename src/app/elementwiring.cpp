/*
 * Reads the options of the INI section "Prüfling", reports any unusable ID or file-name pattern
 * once, and hands the ID options to the shared ElementIdentity. It then builds the panel block and
 * a keyboard scanner whose bursts are offered to the identity as scanner IDs. Storage and printer
 * get a callback that reads the series' ID when they need it. A SeriesVerdict object follows each
 * series through identity signals, figure changes and the status timer, and shows the verdict once
 * the series has ended.
 */
#include "app/elementwiring.h"

#include "app/einstellungenpanel.h"
#include "app/elementidentity.h"
#include "app/elementpanel.h"
#include "app/keyboardscanner.h"
#include "app/program.h"
#include "chart/chartfigures.h"
#include "chart/curvechart.h"
#include "chart/verdictdisplay.h"
#include "core/hooks.h"
#include "core/sharedstate.h"
#include "dialogs/msgapi.h"
#include "dialogs/translate.h"
#include "production/elementid.h"
#include "production/filestem.h"
#include "runtime/logfile.h"
#include "runtime/programini.h"
#include "series/seriesprinter.h"
#include "series/seriesstorage.h"

#include <QApplication>
#include <QTimer>

namespace app
{

namespace
{

const QString Section = QStringLiteral("Prüfling");

// The section's settings read together, so that WireElementIdentity reads the INI only once.
struct Options {
    ElementIdOptions id;
    QString stemPattern;
    bool soundOnFail = false;
};

// Keys that are missing give an empty ID pattern, false for every flag and the default file-name
// stem pattern.
Options readOptions()
{
    Options o;
    o.id.pattern = runtime::ParamReadString(Section, QStringLiteral("Muster"), QString());
    o.id.scanStarts = runtime::ParamReadBool(Section, QStringLiteral("ScanStartetMessung"), false);
    o.id.idRequired =
        runtime::ParamReadBool(Section, QStringLiteral("KeineMessungOhnePrüflingID"), false);
    o.stemPattern = runtime::ParamReadString(Section, QStringLiteral("Dateinamenmuster"),
                                             QString::fromLatin1(production::DefaultStemPattern));
    o.soundOnFail = runtime::ParamReadBool(Section, QStringLiteral("TonBeiNIO"), false);
    return o;
}

// A setting that cannot be used is said once at the start; the station goes on without it
// (the pattern then refuses every ID, the stem stays the default one).
void reportProblem(const QString &key, const QString &problem)
{
    // An empty problem means the setting is usable, so nothing is logged or shown.
    if (problem.isEmpty()) return;
    // The setting's place, appended to both texts, for example " [Prüfling] Muster" after the
    // problem.
    const QString where = QStringLiteral(" [") + Section + QStringLiteral("] ") + key;
    runtime::LogWrite(QString::fromLatin1(core::hooks::ErrorLogKind), problem + where);
    dialogs::MsgError(dialogs::Translate(problem) + where, true);
}

// Follows the series from its start to its end and shows the verdict with the ID then.
class SeriesVerdict : public QObject
{
public:
    // A phase machine. Idle goes to Started on seriesContextTaken; Started goes to Measuring once
    // follow sees Beimmessen true; Measuring goes to Ended when it is false again; a new scan
    // takes Ended back to Idle.
    SeriesVerdict(ElementPanel *panel, chart::VerdictDisplay *verdict, bool sound, QObject *parent)
        : QObject(parent), panel_(panel), verdict_(verdict), sound_(sound)
    {
    }
    void started()
    {
        phase_ = Phase::Started;
        panel_->clearVerdict();
    }
    void scanned()
    {
        // Only an ended series is dropped by a scan; a scan while Started or Measuring leaves the
        // following undisturbed.
        if (phase_ == Phase::Ended) phase_ = Phase::Idle;
    }
    void follow()
    {
        const bool measuring = core::Beimmessen.load(std::memory_order_acquire);
        // The two checks run in order, so one call cannot go from Started straight to Ended:
        // measuring must first be seen true and later false.
        if (phase_ == Phase::Started && measuring) phase_ = Phase::Measuring;
        if (phase_ == Phase::Measuring && !measuring) {
            phase_ = Phase::Ended;
            // Cleared at each series' end, so that each failed series beeps at most once.
            beeped_ = false;
        }
        // The figures are judged after the unit's end: the board follows them until the next
        // scan or start.
        if (phase_ != Phase::Ended) return;
        // While Ended, every figure change or timer tick republishes the verdict, so figures
        // judged late still reach the board.
        const analysis::Verdict v = verdict_->verdict();
        panel_->seriesEnded(v);
        if (sound_ && v == analysis::Verdict::Fail && !beeped_) {
            beeped_ = true;
            QApplication::beep();
        }
    }

private:
    enum class Phase { Idle, Started, Measuring, Ended };
    ElementPanel *panel_;
    chart::VerdictDisplay *verdict_;
    bool sound_;
    Phase phase_ = Phase::Idle;
    bool beeped_ = false;
};

} // namespace

void WireElementIdentity(const ProgramWindows &w)
{
    // The problems are only reported; the options are applied as read, even when unusable.
    const Options o = readOptions();
    reportProblem(QStringLiteral("Muster"), production::PatternProblem(o.id.pattern));
    reportProblem(QStringLiteral("Dateinamenmuster"),
                  production::StemPatternProblem(o.stemPattern));
    ElementIdentity *identity = w.identity;
    identity->setOptions(o.id);

    auto *panel = new ElementPanel(w.main->einstellungen(), identity, w.main->TopPanel);
    auto *scanner = new KeyboardScanner(
        [identity](const QString &text) {
            identity->offerId(text, production::StartSource::Scanner);
        },
        w.main);
    scanner->install();

    // The series' ID reaches every file of the series, whenever it is stored.
    auto seriesId = [identity] { return identity->series().elementId; };
    // Either may be absent. The lambda reads the identity at call time, so each file gets the ID
    // current when it is stored.
    if (w.storage) w.storage->setElementId(seriesId, o.stemPattern);
    if (w.printer) w.printer->setElementId(seriesId);
    chart::ChartFigures *figures = w.main->xyChart->figures();
    QObject::connect(
        identity, &ElementIdentity::seriesContextTaken, figures,
        [figures](const production::ElementContext &c) { figures->setElementId(c.elementId); });

    // Parented to the panel object, whose lifetime it shares.
    auto *verdict = new SeriesVerdict(panel, w.main->Referenzurteil, o.soundOnFail, panel);
    QObject::connect(identity, &ElementIdentity::seriesContextTaken, verdict,
                     [verdict] { verdict->started(); });
    QObject::connect(identity, &ElementIdentity::idChanged, verdict,
                     [verdict] { verdict->scanned(); });
    QObject::connect(figures, &chart::ChartFigures::changed, verdict,
                     [verdict] { verdict->follow(); });
    // The timer also drives follow, because the unit can stop measuring without any change of the
    // figures.
    QObject::connect(&w.main->statusTimer(), &QTimer::timeout, verdict,
                     [verdict] { verdict->follow(); });
}

} // namespace app
