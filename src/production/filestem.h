#pragma once
// The file stem of a stored series from the stem pattern of the INI: %T the test title, %N the
// running number in 4 digits (a longer number keeps its first 4), %I the element's ID, %% a
// percent sign. The default "%T_%N" gives the stem the station always had.
#include <QString>

namespace production
{

inline constexpr char DefaultStemPattern[] = "%T_%N";

// Why the pattern cannot make stems (an unknown %-code, a path separator, no %N or %I to tell
// one series from the next), or empty.
QString StemPatternProblem(const QString &pattern);

// The stem. The title comes as the storage took it (it refuses a path); the ID's characters that
// cannot stand in a file name on this or a Windows share (path separators, : * ? " < > | and
// controls) become "_". A pattern with a problem gives the default stem.
QString StemFromPattern(const QString &pattern, const QString &title, qint64 number,
                        const QString &elementId);

// A text made fit for a file name, every unfit character replaced by "_".
QString FileNamePart(const QString &text);

} // namespace production
