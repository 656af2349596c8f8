/*
 * Reads the panel port on the UI thread, cuts its bytes into lines with LineFramer and decodes
 * each as CP1252. It emits every line for display and each parsed message for action. Opening and
 * closing wrap ReceivingPort's with a 200 ms wait.
 */
#include "links/panellink.h"

#include "runtime/codec1252.h"
#include "runtime/environment.h"

namespace links
{

PanelLink::PanelLink(const PortSettings &settings, QObject *parent)
    : ReceivingPort(settings, parent)
{
}

PanelLink::~PanelLink() = default;

bool PanelLink::OpenPanelPort()
{
    if (runtime::ProgramEnding.load(std::memory_order_acquire)) return false;
    if (port_.isOpen()) return true; // no second wait for a port already open
    if (!openPort()) return false;
    // The wait follows only an opening made by this call.
    runtime::DelayMs(200);
    return port_.isOpen();
}

bool PanelLink::ClosePanelPort()
{
    // closePort() is true only when an open port was closed, so an already closed port costs no
    // wait.
    if (closePort()) runtime::DelayMs(200);
    return !port_.isOpen();
}

void PanelLink::noteDroppedLines()
{
    // One note per dropped line, so two overlong lines give two notes.
    for (int n = framer_.takeDroppedLines(); n > 0; --n)
        emit note(QStringLiteral("line longer than %1 characters dropped")
                      .arg(LineFramer::MaxLineLength));
}

void PanelLink::readArrived()
{
    if (runtime::ProgramEnding.load(std::memory_order_acquire)) return;
    // Slots reached through the signals below may process events and call this again; the outer
    // loop reads those bytes on its next pass.
    if (handling_) return; // the running loop below takes these characters
    handling_ = true;
    while (port_.isOpen()) {
        const QByteArray data = port_.readAll();
        if (data.isEmpty()) break;
        emit received();
        framer_.append(data);
        while (const auto line = framer_.takeLine()) {
            noteDroppedLines();
            const QString text = runtime::fromCp1252(*line);
            emit lineReceived(text);
            // While the program ends, lines are still listed but no longer acted on.
            if (runtime::ProgramEnding.load(std::memory_order_acquire)) continue;
            if (const auto message = ParsePanelLine(text)) emit panelMessage(*message);
        }
        // Catches lines dropped while no complete line was found.
        noteDroppedLines();
    }
    handling_ = false;
}

} // namespace links
