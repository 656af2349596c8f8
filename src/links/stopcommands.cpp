/*
 * Matches a text against the stop commands, and frames a device command with its closing ";" in
 * Windows-1252.
 */
#include "links/stopcommands.h"

#include "runtime/codec1252.h"

#include <QString>

namespace links
{

bool IsStopCommand(QStringView text)
{
    // Exact match: case and spaces count.
    for (std::string_view c : StopCommands)
        if (text == QLatin1StringView(c.data(), qsizetype(c.size()))) return true;
    return false;
}

QByteArray FrameDeviceCommand(QStringView text)
{
    return runtime::toCp1252(QString(text.toString() + u';'));
}

} // namespace links
