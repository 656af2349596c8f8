#pragma once
// The element's ID as a person or a scanner gives it: checked before it is taken, never cut or
// altered. Pure; the reason is a German literal, translated where it is shown.
#include <QString>

namespace production
{

// Longer than any serial number or lot-and-tray label the line prints; a longer value is a
// scanner reading garbage or a paste gone wrong.
inline constexpr int MaxElementIdLength = 64;

// The named group of the ID pattern that holds the part number, e.g. "(?<teil>[A-Z]{2}\d{4})-\d+".
inline constexpr char PartNumberGroup[] = "teil";

struct IdCheck {
    QString refusal;    // empty: the ID is taken as it is
    QString partNumber; // the pattern's group "teil", when it matched something
};

// Checks an ID against the station's rules and the optional pattern of the INI (a regular
// expression the whole ID must match; empty: any ID). An empty ID is refused too: clearing the
// field is not an ID.
IdCheck CheckElementId(const QString &id, const QString &pattern);

// Why a pattern from the INI cannot be used, or empty when it can (an empty pattern can).
QString PatternProblem(const QString &pattern);

} // namespace production
