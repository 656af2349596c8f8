#pragma once
// The element's identity put together: the options of the INI (section "Prüfling"), the field
// and its verdict in the parameter panel, the keyboard scanner, the series' ID handed to the
// files and the verdict shown at the series' end.
namespace app
{

struct ProgramWindows;

void WireElementIdentity(const ProgramWindows &w);

} // namespace app
