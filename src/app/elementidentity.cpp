/*
 * Holds the station's current element context and copies it into the series context when a series
 * starts. Each offered ID is checked against the configured pattern, and a taken ID is logged and
 * announced by signal. A scanner offer can also ask the commands to start a series. The
 * constructor registers a start condition that reports whether an ID is required and present, and
 * it connects seriesStarting to the snapshot.
 */
#include "app/elementidentity.h"

#include "app/operatorcommands.h"
#include "core/hooks.h"
#include "core/sharedstate.h"
#include "dialogs/msgapi.h"
#include "dialogs/translate.h"
#include "production/elementid.h"
#include "runtime/logfile.h"

namespace app
{

ElementIdentity::ElementIdentity(OperatorCommands *commands, QObject *parent)
    : QObject(parent), commands_(commands)
{
    if (!commands_) return;
    // The lambda reads the options and the field at each start check, so later setOptions calls or
    // ID changes take effect without registering again.
    commands_->addStartCondition([this](production::StartConditions &c) {
        c.idRequired = options_.idRequired;
        c.idPresent = !current_.elementId.isEmpty();
    });
    connect(commands_, &OperatorCommands::seriesStarting, this, &ElementIdentity::takeSnapshot);
}

void ElementIdentity::setOptions(const ElementIdOptions &options)
{
    options_ = options;
}

QString ElementIdentity::offerId(const QString &id, production::StartSource source)
{
    const production::IdCheck check = production::CheckElementId(id, options_.pattern);
    if (!check.refusal.isEmpty()) {
        // A refusal is logged for every source; a person also sees it translated in a message
        // window, while a remote client only gets the returned text.
        runtime::LogWrite(QString::fromLatin1(core::hooks::ErrorLogKind), check.refusal);
        if (source != production::StartSource::Remote)
            dialogs::MsgError(dialogs::Translate(check.refusal), false);
        return check.refusal;
    }
    current_.elementId = id;
    // Indexed by the source's enum value, so the order of these names must follow that enum.
    static const char *const way[] = {"Bedienpanel", "Eingabe", "Scanner", "Fernsteuerung",
                                      "Handler"};
    runtime::LogWrite(QStringLiteral("Info"), QStringLiteral("Prüfling-ID: ") + id +
                                                  QStringLiteral(" (") +
                                                  QLatin1String(way[int(source)]) + u')');
    emit idChanged(id);
    // partNumberScanned is sent only when the check found a part number in the ID.
    if (!check.partNumber.isEmpty()) emit partNumberScanned(check.partNumber);
    // A scan during a running series names the next element; it never stops this one.
    if (source == production::StartSource::Scanner && options_.scanStarts && commands_ &&
        !core::Beimmessen.load(std::memory_order_acquire))
        commands_->StartStopSeries(production::StartSource::Scanner);
    return {};
}

void ElementIdentity::clearId()
{
    // Clearing an already empty field sends no signal.
    if (current_.elementId.isEmpty()) return;
    current_.elementId.clear();
    emit idChanged(QString());
}

void ElementIdentity::setRecipe(const QString &name, const QString &version,
                                const QString &checksum, const QString &partNumber)
{
    // No signal is sent: the recipe reaches a series only through the next snapshot.
    current_.recipeName = name;
    current_.recipeVersion = version;
    current_.recipeChecksum = checksum;
    current_.partNumber = partNumber;
}

void ElementIdentity::takeSnapshot()
{
    series_ = current_;
    // The series' ID is published to core::SeriesElementId before the signal goes out.
    core::SeriesElementId.set(series_.elementId);
    emit seriesContextTaken(series_);
}

} // namespace app
