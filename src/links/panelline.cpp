/*
 * Turns one panel line into a press or turn message, or nothing.
 */
#include "links/panelline.h"

#include <limits>

namespace links
{

std::optional<PanelMessage> ParsePanelLine(const QString &line)
{
    if (line.isEmpty()) return std::nullopt;
    PanelMessage m;
    m.code = line.at(0);
    QStringView rest = QStringView(line).mid(1);

    // A lone code is a press only for A to D, F or S; a lower-case or any other code gives
    // nothing.
    if (rest.isEmpty()) {
        switch (m.code.unicode()) {
        case u'A':
        case u'B':
        case u'C':
        case u'D':
        case u'F':
        case u'S':
            m.kind = PanelMessage::Kind::Press;
            return m;
        default:
            return std::nullopt;
        }
    }

    // Compared by code unit, so only the upper-case letters A to D can turn.
    if (m.code < u'A' || m.code > u'D') return std::nullopt;
    m.kind = PanelMessage::Kind::Turn;
    if (rest.startsWith(u'+') || rest.startsWith(u'-')) {
        m.sign = rest.at(0) == u'-' ? -1 : 1;
        rest = rest.mid(1);
    }
    // A count whose signed value does not fit 32 bits is as unreadable as a letter.
    bool ok = false;
    // The product is widened to 64 bits because rest may carry its own sign: "A--2147483648" reads
    // INT_MIN, times -1 does not fit, so count becomes -1; "C-12" gives -12.
    const qint64 counted = qint64(rest.toInt(&ok, 10)) * m.sign;
    const bool fits = counted >= std::numeric_limits<qint32>::min() &&
                      counted <= std::numeric_limits<qint32>::max();
    m.count = ok && fits ? qint32(counted) : m.sign;
    return m;
}

} // namespace links
