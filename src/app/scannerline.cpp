#include "app/scannerline.h"

#include "app/elementidentity.h"
#include "app/program.h"
#include "app/setupnotices.h"
#include "dialogs/msgapi.h"
#include "dialogs/translate.h"
#include "links/portsettings.h"
#include "links/scannerlink.h"
#include "runtime/logfile.h"
#include "runtime/programini.h"

#include <QTimer>

namespace app
{

void WireSerialScanner(const ProgramWindows &w)
{
    // Without a port the section's other keys are not read (nor written): a station without a
    // scanner keeps its INI as it is.
    const QString port = runtime::ParamReadString(links::ScannerSection, QStringLiteral("Port"),
                                                  links::ScannerDefaultTexts().port);
    if (port.trimmed().isEmpty()) return;
    const links::PortSettings settings =
        links::ReadPortSettings(links::ScannerSection, links::ScannerDefaultTexts());

    auto *link = new links::ScannerLink(settings, w.main);
    ElementIdentity *identity = w.identity;
    QObject::connect(link, &links::ScannerLink::scanned, identity, [identity](const QString &id) {
        identity->offerId(id, production::StartSource::Scanner);
    });
    QObject::connect(link, &links::ScannerLink::scanRefused, link, [](const QString &reason) {
        dialogs::MsgError(dialogs::Translate(reason), false);
    });
    QObject::connect(link, &links::ScannerLink::note, link, [](const QString &text) {
        runtime::LogWrite(QStringLiteral("Scanner"), text);
    });
    auto *notices = new SetupNotices(link);
    QObject::connect(
        link, &links::ScannerLink::portFault, notices,
        [notices](const links::PortFault &f) { notices->portFault(StationLine::Scanner, f); });
    QObject::connect(link, &links::ScannerLink::portOpenChanged, notices, [notices](bool open) {
        if (open) notices->portOpened(StationLine::Scanner);
    });
    // Once the event loop runs: a fault is said in the shown message window.
    QTimer::singleShot(0, link, [link] { link->open(); });
}

} // namespace app
