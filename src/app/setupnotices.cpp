/*
 * Builds the operator's texts for port and set-up faults and remembers, for each of the three
 * station lines and each named part, the fault last said. A fault goes to MsgError only when it
 * differs from the one remembered; when its cause goes, its shown text is swapped for a notice
 * through MsgInfoInstead, or logged where that fails, and the memory is cleared.
 */
#include "app/setupnotices.h"

#include "dialogs/msgapi.h"
#include "dialogs/translate.h"
#include "runtime/logfile.h"

#include <pwd.h>
#include <unistd.h>

namespace app
{
namespace
{

QString userName()
{
    if (const passwd *pw = ::getpwuid(::geteuid())) return QString::fromLocal8Bit(pw->pw_name);
    // The effective user's account name, else the USER variable, else a fixed word, for the
    // adduser hint.
    return qEnvironmentVariable("USER", QStringLiteral("BENUTZER"));
}

QString portShown(const links::PortFault &f)
{
    // Port p on device d shows as "p (d)"; a port that is its own device shows once.
    return f.port == f.device ? f.device : f.port + QStringLiteral(" (") + f.device + u')';
}

QString asShown(const QString &text)
{
    QString t = text;
    // The window's form of the text, kept in shown_ and parts_ so MsgInfoInstead can later be
    // handed the same text.
    t.replace(QStringLiteral("<BR>"), QStringLiteral("\r\n"), Qt::CaseInsensitive);
    return t;
}

QString lineName(StationLine line)
{
    switch (line) {
    case StationLine::Device:
        return dialogs::Translate(QStringLiteral("Prüfgerät"));
    case StationLine::Panel:
        return dialogs::Translate(QStringLiteral("Bedienpanel"));
    case StationLine::Scanner:
        // Falls through to the return, as any value outside the enum does.
        break;
    }
    return dialogs::Translate(QStringLiteral("Scanner"));
}

} // namespace

QString PortFaultText(StationLine line, const links::PortFault &f)
{
    using dialogs::Translate;
    using Kind = links::PortFault::Kind;
    const QString who = lineName(line);
    const QString port = portShown(f);
    switch (f.kind) {
    case Kind::Missing:
        return Translate(QStringLiteral("%1: Port %2 nicht vorhanden")).arg(who, port) +
               QStringLiteral("<BR>") +
               Translate(QStringLiteral("Kabel und Port in Config/TALVEK.INI prüfen"));
    case Kind::NotPermitted:
        return Translate(QStringLiteral("%1: keine Berechtigung für Port %2")).arg(who, port) +
               QStringLiteral("<BR>") +
               Translate(QStringLiteral("Benutzer %1 in die Gruppe %2 aufnehmen (adduser %1 %2),"))
                   .arg(userName(), f.group) +
               u' ' + Translate(QStringLiteral("danach neu anmelden"));
    case Kind::InUse:
        return Translate(QStringLiteral("%1: Port %2 wird von einem anderen Programm benutzt"))
            .arg(who, port);
    case Kind::Silent:
        // Silence is named for the device whatever the line, with the port only.
        return Translate(QStringLiteral("Prüfgerät antwortet nicht an %1")).arg(port);
    case Kind::Refused:
        // Refused and any other kind get the generic text plus the link's own detail.
        break;
    }
    return Translate(QStringLiteral("%1: Port %2 lässt sich nicht öffnen")).arg(who, port) +
           QStringLiteral("<BR>") + f.detail;
}

QString PortFaultOverText(StationLine line, const links::PortFault &f)
{
    using dialogs::Translate;
    if (f.kind == links::PortFault::Kind::Silent)
        return Translate(QStringLiteral("Prüfgerät antwortet wieder an %1")).arg(portShown(f));
    const QString who = lineName(line);
    return Translate(QStringLiteral("%1: Port %2 wieder bereit")).arg(who, portShown(f));
}

void SetupNotices::portFault(StationLine line, const links::PortFault &fault)
{
    const int i = int(line);
    // said_ and shown_ are indexed by the enum's value, 0 to 2; an equal fault on the same line
    // says nothing, a different one replaces it and is said.
    if (said_[i] == fault) return;
    said_[i] = fault;
    const QString text = PortFaultText(line, fault);
    shown_[i] = asShown(text);
    dialogs::MsgError(text, true);
}

void SetupNotices::portOpened(StationLine line)
{
    const int i = int(line);
    // An opened port does not end silence: only unitAnswering clears a Silent fault on the device.
    if (said_[i] && said_[i]->kind != links::PortFault::Kind::Silent) over(line);
}

void SetupNotices::unitAnswering()
{
    const int i = int(StationLine::Device);
    if (said_[i] && said_[i]->kind == links::PortFault::Kind::Silent) over(StationLine::Device);
}

void SetupNotices::partFault(const QString &part, const QString &cause, const QString &text)
{
    auto it = parts_.find(part);
    // The cause string alone decides whether it is the same fault again.
    if (it != parts_.end() && it->cause == cause) return;
    parts_.insert(part, {cause, asShown(text)});
    dialogs::MsgError(text, true);
}

void SetupNotices::partOver(const QString &part, const QString &overText)
{
    auto it = parts_.find(part);
    if (it == parts_.end()) return;
    const QString shown = it->shown;
    // Erased first, so the part's next fault is said again even if the notice fails.
    parts_.erase(it);
    if (!dialogs::MsgInfoInstead(shown, overText))
        runtime::LogWrite(QStringLiteral("Info"), overText);
}

void SetupNotices::over(StationLine line)
{
    const int i = int(line);
    // Callers check said_ first; the fault is copied because reset destroys it.
    const links::PortFault fault = *said_[i];
    said_[i].reset();
    // Said as a notice in the fault's place where it is still on show (it goes by itself,
    // other messages stay), else only logged. Either way the log tells that the cause went, so
    // the same fault later is logged again (the log drops a repeated last line).
    const QString text = PortFaultOverText(line, fault);
    if (!dialogs::MsgInfoInstead(shown_[i], text)) runtime::LogWrite(QStringLiteral("Info"), text);
    shown_[i].clear();
}

} // namespace app
