/*
 * Checks the start conditions in a fixed order and returns the first refusal. The remote rules
 * come before the interlock, handler, element, ID, recipe and archive checks.
 */
#include "production/startgate.h"

namespace production
{

QString StartRefusal(const StartConditions &c, StartSource source)
{
    if (c.remote && source != StartSource::Remote)
        return QStringLiteral("Fernsteuerung aktiv: Start nur über die Fernsteuerung");
    if (!c.remote && source == StartSource::Remote)
        return QStringLiteral("Fernsteuerung nicht freigegeben");
    // With the handler in use, an open interlock is reported before any handler set-up problem.
    // Without the handler, both checks are skipped.
    if (c.handlerActive && !c.interlockClosed)
        return QStringLiteral("Verriegelung offen: kein Start");
    if (c.handlerActive && !c.handlerProblem.isEmpty()) return c.handlerProblem;
    if (!c.elementChosen) return QStringLiteral("Wählen Sie ein Messelement aus !");
    if (c.idRequired && !c.idPresent)
        return QStringLiteral("Kein Start ohne Prüfling-ID: Prüfling scannen oder eingeben");
    if (!c.recipeProblem.isEmpty()) return c.recipeProblem;
    // A new series would replace the spill file the archive is read from.
    if (c.archiveBusy) return QStringLiteral("Archiv wird noch geschrieben: kein Start");
    return {};
}

} // namespace production
