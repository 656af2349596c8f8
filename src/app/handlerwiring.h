#pragma once
// The handler on the station: its I/O module's link (section "Handler" of the INI), the
// interlock in the start decision, the handshake (START starts a series, BUSY while it runs, the
// verdict and bin lines and the TESTENDE pulse at its end, HV-EIN with the unit's high voltage),
// the interlock's state on the main window and the module's faults said once.
#include <QObject>

namespace app
{

struct ProgramWindows;

// Nothing when the INI does not make the handler active.
void WireHandler(const ProgramWindows &w);

} // namespace app
