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
// A lone root separator stays.
QString NormalizeBackslashes(const QString &path);
int LastBackslashPos(const QString &text);
// Leaves folder and name untouched and returns false when the path has no separator.
bool SplitPathName(const QString &path, QString &folder, QString &name);

// A float in "general" format: up to 15 significant digits, current decimal separator; fixed
// notation from 1E-15 up to below 1E15, so that StrToFloatLenient reads it back.
QString FloatToStrGeneral(double value);

} // namespace runtime
