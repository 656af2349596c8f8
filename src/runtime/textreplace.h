#pragma once
// Replacing a text inside a text, the search ignoring case.
#include <QString>

namespace runtime {

QString ReplaceFirstText(const QString &text, const QString &searched, const QString &replacement);
// Searches again from the start after each replacement, until no occurrence is left. A chain
// that never ends (a replacement holding the searched text, a text that comes back to an
// earlier state, or a growing one that repeats the same steps further along the text) replaces
// each occurrence of the text as passed in once instead. So does a chain whose text would grow
// by more than MaxReplacedTextGrowth characters: its end, if it has one, is out of reach.
inline constexpr qsizetype MaxReplacedTextGrowth = qsizetype(1) << 22;
QString ReplaceAllText(const QString &text, const QString &searched, const QString &replacement);

} // namespace runtime
