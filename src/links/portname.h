#pragma once
// The port name of the INI to the device the station opens. INI files copied from a Windows
// station name their ports COM1, COM2, …: those are the first, second, … serial ports of the PC,
// /dev/ttyS0, /dev/ttyS1, … here. Every other name is used as it stands (/dev/ttyUSB0,
// /dev/serial/by-id/…; a name without a folder is looked up under /dev by the port).
#include <QString>

namespace links
{

// Pure. "COMn" in any letter case with n from 1 to 256 (also written "\\.\COMn") gives
// "/dev/ttyS<n-1>"; anything else is returned unchanged.
QString StationPortName(const QString &iniName);

// The device path the port opens for a name: an absolute path or one starting with "./" or "../"
// as it stands, any other name under /dev.
QString PortDevicePath(const QString &portName);

} // namespace links
