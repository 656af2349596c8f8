#pragma once
// A barcode scanner in serial mode as the station's third line (section `Scanner`, the panel's
// port keys; no port, no scanner line): every scan goes to ElementIdentity::offerId as the
// scanner's, a scan refused for its length and a port that cannot be used are said once.
namespace app
{

struct ProgramWindows;

// Reads the section and opens the port once the event loop runs; nothing without a port.
void WireSerialScanner(const ProgramWindows &w);

} // namespace app
