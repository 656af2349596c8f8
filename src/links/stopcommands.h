#pragma once
// The commands that take the test unit's high voltage off, in the order they are sent, and the
// pause after each. The shutdown sequence sends them; the guard (src/guard) sends the same bytes
// with the same pauses when the program ended without its shutdown.
//
// FrameDeviceCommand is the device line's framing of one command: the text, the ";" that ends
// it, in Windows-1252. Pure code (Qt Core only), so the guard can link it without the rest.
#include <QByteArray>
#include <QStringView>
#include <array>
#include <string_view>

namespace links
{

inline constexpr std::array<std::string_view, 3> StopCommands{"X", "S0", "B0"};
inline constexpr int StopCommandPauseMs = 200;

bool IsStopCommand(QStringView text);

QByteArray FrameDeviceCommand(QStringView text);

} // namespace links
