/*
 * Applies and stores production recipes keyed by part number. selectRecipe checks the part number
 * and the station's readiness, then reads, parses and checks the recipe against the station's
 * lists, knob limits and figure keys. It then saves the figure texts, loads the reference, steps
 * the knobs and sets compensation. Once the part number is taken, a failure leaves a problem text
 * that blocks starts through the start condition registered in the constructor, and startProblem
 * also blocks when the file's checksum has changed. saveCurrentAs, refused outside the engineer
 * group, writes the station's present knob settings as a recipe, and WireRecipes adds the menu
 * actions and the reaction to a scanned part number.
 */
#include "app/recipes.h"

#include "app/elementidentity.h"
#include "app/operatorcommands.h"
#include "app/program.h"
#include "app/testparameters.h"
#include "chart/chartfigures.h"
#include "chart/chartreference.h"
#include "chart/curvechart.h"
#include "dialogs/msgapi.h"
#include "dialogs/translate.h"
#include "runtime/atomicfile.h"
#include "runtime/environment.h"
#include "runtime/logfile.h"
#include "settings/figuresettings.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <grp.h>
#include <unistd.h>
#include <vector>

namespace app
{
namespace
{
// Both overloads pass the text to dialogs::Translate; the char overload reads its text as UTF-8.
QString T(const char *text)
{
    return dialogs::Translate(QString::fromUtf8(text));
}
QString T(const QString &text)
{
    return dialogs::Translate(text);
}

// A list text of the recipe and where it lies in the station's list; -1 when absent.
struct ListSetting {
    const QString *wanted;
    const QStringList *list;
    // Name of the setting, inserted into the refusal as it is, without translation.
    const char *what;
};

// QStringList::value gives an empty string when the knob's Value is outside the list.
QString itemAt(const QStringList &list, const TDigiPoti &p)
{
    return list.value(p.Value);
}
} // namespace

// True when the process's effective group, or one of its supplementary groups, has the named
// group's ID. An unknown name or a failing getgroups gives false.
bool ProcessInGroup(const QString &group)
{
    const QByteArray name = group.toLocal8Bit();
    const struct group *g = getgrnam(name.constData());
    if (!g) return false;
    if (getegid() == g->gr_gid) return true;
    // A first call with 0 only asks how many supplementary groups there are.
    const int n = getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    // The loop runs over the count this call returns; -1 gives no iterations, and therefore false.
    const int got = getgroups(n, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[size_t(i)] == g->gr_gid) return true;
    return false;
}

// Returns the first problem found, or an empty text when the recipe fits the station. An empty
// list text is skipped. A limit must lie between max(Min, 0) and Max: with Min -5 and Max 100, a
// wanted 120 is refused and 0 is accepted.
QString RecipeSettingsProblem(const production::Recipe &r, const TestParameters &p)
{
    const ListSetting lists[] = {{&r.voltageRange, &p.Spannungsbereiche, "Spannungsbereich"},
                                 {&r.currentRange, &p.Strombereiche, "Strombereich"},
                                 {&r.rate, &p.Messraten, "Messrate"},
                                 {&r.element, &p.MessElemente, "Messelement"}};
    for (const ListSetting &s : lists)
        if (!s.wanted->isEmpty() && !s.list->contains(*s.wanted))
            return T("Rezept: %1 \"%2\" gibt es an dieser Station nicht")
                .arg(QLatin1String(s.what), *s.wanted);
    const struct {
        const std::optional<int> &wanted;
        const TDigiPoti &poti;
        const char *what;
    } limits[] = {{r.voltageLimit, p.PotiSpannungslimit, "Spannungslimit"},
                  {r.currentLimit, p.PotiStromlimit, "Stromlimit"}};
    for (const auto &l : limits)
        if (l.wanted && (*l.wanted < qMax(l.poti.Min, 0) || *l.wanted > l.poti.Max))
            return T("Rezept: %1=%2 liegt außerhalb von %3 … %4")
                .arg(QLatin1String(l.what))
                .arg(*l.wanted)
                .arg(qMax(l.poti.Min, 0))
                .arg(l.poti.Max);
    return {};
}

// Starts from the figure texts now set and overrides one for each recipe key, compared without
// case. A limit key goes to index 2*f+1 for a maximum and 2*f for a minimum, so f=2 with max lands
// at 5. On an unknown key the arrays stay partly overridden, and the error text is returned.
QString RecipeFigureTexts(const production::Recipe &r, std::array<QString, 4> &targets,
                          std::array<QString, 8> &limits)
{
    const settings::FigureSettings &now = settings::figureSettings();
    targets = now.targetTexts;
    limits = now.limitTexts;
    for (const auto &[key, value] : r.figures) {
        bool known = false;
        for (int k = 0; k < 4 && !known; ++k)
            if (key.compare(settings::FigureTargetKey(k), Qt::CaseInsensitive) == 0) {
                targets[size_t(k)] = value;
                known = true;
            }
        for (int f = 0; f < settings::FigureLimitCount && !known; ++f)
            for (const bool max : {false, true})
                if (!known &&
                    key.compare(settings::FigureLimitKey(f, max), Qt::CaseInsensitive) == 0) {
                    limits[size_t(2 * f + (max ? 1 : 0))] = value;
                    known = true;
                }
        if (!known) return T("Rezept: unbekannter Kennwert ") + key;
    }
    return {};
}

// Each knob is stepped by its wanted index minus its present Value: index 3 with Value 1 steps by
// 2, and a step of zero is skipped. selectRecipe calls this only after RecipeSettingsProblem has
// found every non-empty text in its list. The display is refreshed once, after all steps.
void ApplyRecipeSettings(const production::Recipe &r, TestParameters &p)
{
    // The knobs' selections stay as the operator left them.
    const qint32 a = p.AAktiv, b = p.BAktiv, c = p.CAktiv, d = p.DAktiv;
    auto steps = [](const QString &wanted, const QStringList &list, const TDigiPoti &poti) {
        return wanted.isEmpty() ? 0 : qint32(list.indexOf(wanted)) - poti.Value;
    };
    if (const qint32 n = steps(r.voltageRange, p.Spannungsbereiche, p.PotiSpannungsbereich))
        p.StepSpannungsbereich(n);
    if (const qint32 n = steps(r.currentRange, p.Strombereiche, p.PotiStrombereich))
        p.StepStrombereich(n);
    if (const qint32 n = steps(r.rate, p.Messraten, p.PotiMessrate)) p.StepMessrate(n);
    if (const qint32 n = steps(r.element, p.MessElemente, p.PotiMesselement)) p.StepMesselement(n);
    if (r.voltageLimit && *r.voltageLimit != p.PotiSpannungslimit.Value)
        p.StepSpannungslimit(*r.voltageLimit - p.PotiSpannungslimit.Value);
    if (r.currentLimit && *r.currentLimit != p.PotiStromlimit.Value)
        p.StepStromlimit(*r.currentLimit - p.PotiStromlimit.Value);
    p.AAktiv = a;
    p.BAktiv = b;
    p.CAktiv = c;
    p.DAktiv = d;
    p.RefreshParameterDisplay();
}

// The start condition fills recipeProblem only when no earlier condition has set it. It captures
// this, so it must not outlive the service.
RecipeService::RecipeService(QString stationFolder, std::function<TestParameters *()> params,
                             QCheckBox *compensation, ElementIdentity *identity,
                             OperatorCommands *commands, QObject *parent, chart::CurveChart *chart)
    : QObject(parent), folder_(std::move(stationFolder)), params_(std::move(params)),
      compensation_(compensation), chart_(chart), identity_(identity)
{
    if (commands)
        commands->addStartCondition([this](production::StartConditions &c) {
            if (c.recipeProblem.isEmpty()) c.recipeProblem = startProblem();
        });
}

// Logs the text as ErrInfo, shows it as an error that does not stay, and returns it so callers can
// return the refusal directly.
QString RecipeService::refuse(const QString &text)
{
    runtime::LogWrite(QStringLiteral("ErrInfo"), text);
    dialogs::MsgError(text, false);
    return text;
}

// Returns an empty text on success, otherwise the refusal. An invalid part number or a station
// that is not ready leaves the present recipe and problem untouched.
QString RecipeService::selectRecipe(const QString &partNumber)
{
    const QString refusal = production::PartNumberRefusal(partNumber);
    if (!refusal.isEmpty())
        return refuse(T(refusal) + QStringLiteral(": ") + partNumber); // the choice stays
    TestParameters *p = params_ ? params_() : nullptr;
    if (!p) return refuse(T("Rezept: die Station ist noch nicht bereit"));
    const QString file = production::RecipeFile(folder_, partNumber);
    // From here on the part number is chosen: a recipe that cannot be taken blocks the starts
    // until one can, and nothing of it is applied.
    current_.reset();
    file_ = file;
    // Until the recipe is applied, the identity knows only the part number, with empty name,
    // version and checksum.
    if (identity_) identity_->setRecipe({}, {}, {}, partNumber);
    // Stores the problem that blocks starts, announces the change and shows the reason.
    auto blocked = [&](const QString &why) {
        problem_ = T("Rezept nicht anwendbar: ") + file + QStringLiteral("<BR>") + why;
        emit recipeChanged();
        return refuse(problem_);
    };
    QFile f(file);
    // A path that exists but is no regular file is told apart from one that is missing.
    if (!QFileInfo(file).isFile())
        return blocked(QFileInfo::exists(file) ? T("keine Datei") : T("nicht gefunden"));
    if (!f.open(QIODevice::ReadOnly)) return blocked(f.errorString());
    const QByteArray bytes = f.readAll();
    // A read that failed partway through is refused, even though the file opened.
    if (f.error() != QFileDevice::NoError) return blocked(f.errorString());
    QString why;
    std::optional<production::Recipe> r = production::ParseRecipe(partNumber, bytes, &why);
    if (!r) return blocked(T(why));
    why = RecipeSettingsProblem(*r, *p);
    std::array<QString, 4> targets;
    std::array<QString, 8> limits;
    // The figure keys are checked only when the station settings fit, so a recipe reports one
    // problem at a time.
    if (why.isEmpty()) why = RecipeFigureTexts(*r, targets, limits);
    if (!why.isEmpty()) return blocked(why);
    // The figures first: their check refuses a text before anything is changed; a reference
    // that cannot be read then puts the figures back.
    const settings::FigureSettings before = settings::figureSettings();
    if (!r->figures.isEmpty() && !settings::SaveFigureSettings(targets, limits, &why))
        return blocked(why);
    if (chart_ && !r->referenceFile.isEmpty()) {
        // A relative reference path is resolved against the environment's data path.
        const QString ref = QDir::isAbsolutePath(r->referenceFile)
                                ? r->referenceFile
                                : runtime::env().Datapath + u'/' + r->referenceFile;
        if (!chart_->reference()->load(ref, &why)) {
            QString ignored;
            // The earlier figure texts are restored only when the recipe had changed them, and the
            // result of that restore is ignored.
            if (!r->figures.isEmpty())
                settings::SaveFigureSettings(before.targetTexts, before.limitTexts, &ignored);
            return blocked(why);
        }
    }
    // The chart takes the new figure texts only after the reference has loaded.
    if (chart_ && !r->figures.isEmpty()) chart_->figures()->applySettings();
    ApplyRecipeSettings(*r, *p);
    // Clicked only when the box differs from the recipe, so a recipe without a compensation value
    // leaves the box as it is.
    if (r->compensation && compensation_ && compensation_->isChecked() != *r->compensation)
        compensation_->click(); // as the operator switches it
    current_ = std::move(r);
    problem_.clear();
    // The identity now gets the applied recipe's name, version and checksum with the part number.
    if (identity_)
        identity_->setRecipe(current_->name, current_->version, current_->checksum, partNumber);
    runtime::LogWrite(QStringLiteral("Info"), QStringLiteral("Rezept angewendet: ") + file +
                                                  QStringLiteral(" (") + current_->name +
                                                  QStringLiteral(", Version ") + current_->version +
                                                  QStringLiteral(", ") + current_->checksum + u')');
    emit recipeChanged();
    return {};
}

// A stored problem comes first, and no applied recipe means no problem. Otherwise the file is read
// again, and an unreadable file or a different checksum refuses the start.
QString RecipeService::startProblem() const
{
    if (!problem_.isEmpty()) return problem_;
    if (!current_) return {};
    // A recipe changed on disk after it was applied would be stored under the old checksum.
    QFile f(file_);
    if (!f.open(QIODevice::ReadOnly) ||
        production::RecipeChecksum(f.readAll()) != current_->checksum)
        return T("Rezeptdatei seit der Auswahl geändert, bitte das Rezept neu "
                 "wählen: ") +
               file_;
    return {};
}

// Lists the recipe files in the station's recipe folder, sorted by name. It takes each base name
// up to the last dot and keeps only the part numbers that PartNumberRefusal accepts.
QStringList RecipeService::partNumbers() const
{
    QStringList out;
    const QDir dir(folder_ + u'/' + production::recipekeys::Folder);
    for (const QFileInfo &fi : dir.entryInfoList(
             {QStringLiteral("*") + production::recipekeys::Suffix}, QDir::Files, QDir::Name)) {
        const QString part = fi.completeBaseName();
        if (production::PartNumberRefusal(part).isEmpty()) out << part;
    }
    return out;
}

// Refuses before anything is written: outside the group, on an invalid part number, or when the
// station is not ready. The recipe is not applied here and current_ stays as it is; WireRecipes
// selects it after a successful save.
QString RecipeService::saveCurrentAs(const QString &partNumber, const QString &name,
                                     const QString &version)
{
    if (!ProcessInGroup(EngineerGroup))
        return refuse(T("Rezepte ändern dürfen nur Mitglieder der Gruppe ") + EngineerGroup);
    const QString refusal = production::PartNumberRefusal(partNumber);
    if (!refusal.isEmpty()) return refuse(T(refusal) + QStringLiteral(": ") + partNumber);
    TestParameters *p = params_ ? params_() : nullptr;
    if (!p) return refuse(T("Rezept: die Station ist noch nicht bereit"));
    production::Recipe r;
    // What the station holds beyond the knobs is kept from the recipe it replaces.
    if (current_ && current_->partNumber == partNumber) r = *current_;
    r.partNumber = partNumber;
    r.name = name;
    r.version = version;
    r.voltageRange = itemAt(p->Spannungsbereiche, p->PotiSpannungsbereich);
    r.currentRange = itemAt(p->Strombereiche, p->PotiStrombereich);
    r.rate = itemAt(p->Messraten, p->PotiMessrate);
    r.element = itemAt(p->MessElemente, p->PotiMesselement);
    r.voltageLimit = p->PotiSpannungslimit.Value;
    r.currentLimit = p->PotiStromlimit.Value;
    // Without a compensation box the recipe carries no compensation value.
    if (compensation_) r.compensation = compensation_->isChecked();
    QString why;
    const std::optional<QByteArray> bytes = production::RecipeBytes(r, &why);
    if (!bytes) return refuse(T(why));
    const QString file = production::RecipeFile(folder_, partNumber);
    // The recipe folder is created when missing before the atomic write.
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (!runtime::WriteFileAtomically(file, *bytes))
        return refuse(T("Rezept konnte nicht geschrieben werden: ") + file);
    runtime::LogWrite(QStringLiteral("Info"), QStringLiteral("Rezept gespeichert: ") + file +
                                                  QStringLiteral(" (Version ") + version + u')');
    return {};
}

// Uses the environment's AppPath as the station folder and makes the main window the service's
// parent. A scanned part number selects its recipe directly.
RecipeService *WireRecipes(const ProgramWindows &w)
{
    TFoVRT900 *main = w.main;
    auto *service = new RecipeService(
        runtime::env().AppPath, [main] { return main->params(); }, main->Kompensation, w.identity,
        w.commands, main, main->xyChart);
    if (w.identity)
        QObject::connect(w.identity, &ElementIdentity::partNumberScanned, service,
                         [service](const QString &part) { service->selectRecipe(part); });
    QMenu *menu = main->xyChart->chartMenu();
    QAction *choose = menu->addAction(QStringLiteral("Rezept w\u00e4hlen\u2026"));
    choose->setObjectName(QStringLiteral("RezeptWaehlen1"));
    QObject::connect(choose, &QAction::triggered, service, [service, main] {
        const QStringList parts = service->partNumbers();
        // The applied part number is preselected; when it is not in the list, indexOf gives -1 and
        // qMax turns it into the first entry.
        const QString now = service->current() ? service->current()->partNumber : QString();
        bool ok = false;
        // The list to pick from, or a part number typed in.
        const QString part = QInputDialog::getItem(main, T("Rezept"), T("Teilenummer"), parts,
                                                   qMax(0, int(parts.indexOf(now))), true, &ok);
        if (ok) service->selectRecipe(part);
    });
    QAction *save = menu->addAction(QStringLiteral("Rezept speichern\u2026"));
    save->setObjectName(QStringLiteral("RezeptSpeichern1"));
    QObject::connect(save, &QAction::triggered, service, [service, main] {
        // Refused before anything is asked: an operator outside the group learns it at once.
        if (!ProcessInGroup(EngineerGroup)) {
            // Called with empty fields only to produce its group refusal, which is logged and
            // shown.
            service->saveCurrentAs({}, {}, {});
            return;
        }
        const std::optional<production::Recipe> &now = service->current();
        bool ok = false;
        const QString part =
            QInputDialog::getText(main, T("Rezept speichern"), T("Teilenummer"), QLineEdit::Normal,
                                  now ? now->partNumber : QString(), &ok);
        if (!ok) return;
        bool number = false;
        // A numeric version is suggested one higher, so "4" becomes "5"; a version that is not a
        // number, or no recipe at all, suggests "1".
        const int v = now ? now->version.toInt(&number) : 0;
        const QString version =
            QInputDialog::getText(main, T("Rezept speichern"), T("Version"), QLineEdit::Normal,
                                  number ? QString::number(v + 1) : QStringLiteral("1"), &ok);
        if (!ok) return;
        // The name comes from the applied recipe, or is the part number for a new one. After a
        // successful save the recipe is selected, so it becomes the applied recipe.
        if (service->saveCurrentAs(part, now ? now->name : part, version).isEmpty())
            service->selectRecipe(part);
    });
    return service;
}

} // namespace app
