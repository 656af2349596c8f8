#include "links/portname.h"

#include <QRegularExpression>

namespace links
{

QString StationPortName(const QString &iniName)
{
    // Windows' own limit; a larger number cannot come from a working station.
    static constexpr int MaxComNumber = 256;
    static const QRegularExpression com(QStringLiteral(R"(^(?:\\\\\.\\)?COM([1-9][0-9]{0,2})$)"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = com.match(iniName);
    if (!m.hasMatch()) return iniName;
    const int n = m.captured(1).toInt();
    if (n > MaxComNumber) return iniName;
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
}

QString PortDevicePath(const QString &portName)
{
    // The serial port's own rule for where a name lies.
    if (portName.startsWith(u'/') || portName.startsWith(QLatin1String("./")) ||
        portName.startsWith(QLatin1String("../")))
        return portName;
    return QStringLiteral("/dev/") + portName;
}

} // namespace links
