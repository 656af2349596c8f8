#pragma once
// Small text and number conversions shared by the whole program. Positions are 1-based.
// Texts are QString; "byte values" are those of the character in Windows-1252.
// Helpers that handle paths use the platform folder separator (PathSep) where the
// station's rules speak of a backslash.
#include <QDateTime>
#include <QString>
#include <optional>

namespace runtime {

inline constexpr QChar PathSep = u'/';

QString TimeStampMs(const QDateTime &t);   // hh:mm:ss:zzz
QString DateToYYYYMMDD(const QDateTime &t);
qint32 ParseLeadingInt(const QString &text);
// Empty optional where the text is not a number (the callers' "error").
std::optional<double> StrToFloatLenient(const QString &text);
bool StrToBoolWord(const QString &text);
QString BoolToWord(bool value);
// Infinity and NaN are written "INF", "-INF", "NAN" (StrToFloatLenient reads them back).
QString FloatToStrDec(double value, int decimals);
QString FloatToStrDecSep(double value, int decimals, QChar separator);
QString ZeroPad(qint64 n, int width);
QString PadRight(const QString &text, int width);
QString PadLeft(const QString &text, int width);
QString WordToBits(quint16 v);
QString ExtractField(QChar separator, int field, const QString &text);
qint32 ExtractIntField(const QString &text, int field);
QString CsvToLines(const QString &text);   // lines separated by CR LF
QString EscapeControlChars(const QString &text);
QString BlankControlChars(const QString &text);
QString TextToIdentifier(const QString &text);
QString TextToFileStem(const QString &text);
QString ReplaceFirstText(const QString &text, const QString &searched, const QString &replacement);
// Searches again from the start after each replacement, until no occurrence is left. A chain
// that never ends (a replacement holding the searched text, a text that comes back to an
// earlier state, or a growing one that repeats the same steps further along the text) replaces
// each occurrence of the text as passed in once instead. So does a chain whose text would grow
// by more than MaxReplacedTextGrowth characters: its end, if it has one, is out of reach.
inline constexpr qsizetype MaxReplacedTextGrowth = qsizetype(1) << 22;
QString ReplaceAllText(const QString &text, const QString &searched, const QString &replacement);
// A lone root separator stays.
QString NormalizeBackslashes(const QString &path);
int LastBackslashPos(const QString &text);
// Leaves folder and name untouched and returns false when the path has no separator.
bool SplitPathName(const QString &path, QString &folder, QString &name);

// A float in "general" format: up to 15 significant digits, current decimal separator; fixed
// notation from 1E-15 up to below 1E15, so that StrToFloatLenient reads it back.
QString FloatToStrGeneral(double value);

} // namespace runtime
