#pragma once
// One line of the operator panel: a code character (knob A to D, key F or S) and, for a turned
// knob, an optional sign and a count.
//
// "A".."D", "F", "S" alone are a push or a key press. A line with more text after the code is a
// turn: an optional "+" or "-" gives the sign (none means +1), the rest is read as a decimal
// integer and multiplied by the sign; an unreadable rest counts as the sign itself, so "C-" is
// one step down and "Ax" one step up. Only upper-case codes act; a turn exists for A to D only.
#include <QChar>
#include <QString>
#include <optional>

namespace links
{

struct PanelMessage {
    enum class Kind { Press, Turn };
    Kind kind = Kind::Press;
    QChar code;       // 'A', 'B', 'C', 'D' (press or turn), 'F', 'S' (press only)
    int sign = 1;     // +1 or -1, from the sign character: steps "by the sign"
    qint32 count = 0; // signed count of a turn: steps "by the signed count"

    bool operator==(const PanelMessage &) const = default;
};

// Nothing for an empty line and for codes outside the table.
std::optional<PanelMessage> ParsePanelLine(const QString &line);

} // namespace links
