#pragma once
// Colours as the INI and the colour arrays hold them: red + 256 * green + 65536 * blue.
#include <QColor>
#include <QtGlobal>

namespace chart
{

inline QColor IniColor(quint32 c)
{
    return QColor(int(c & 0xFFu), int((c >> 8) & 0xFFu), int((c >> 16) & 0xFFu));
}

inline QColor IniColor(qint32 c)
{
    return IniColor(quint32(c));
}

inline qint32 ToIniColor(const QColor &c)
{
    return qint32(quint32(c.red()) | quint32(c.green()) << 8 | quint32(c.blue()) << 16);
}

} // namespace chart
