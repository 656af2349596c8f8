#pragma once
// The curve file (".crv"): a fixed header, then one line per point in volts and amperes,
// numbers as "0.000000E+0". Pure: the content in, the file's bytes (Windows-1252, CR LF) out.
#include "formats/seriescurve.h"

#include <QByteArray>
#include <QChar>
#include <QString>

namespace formats
{

// Factors to volts and amperes by unit text, letter case ignored ("kV" 1000, "mA" 0.001).
double CrvVoltageFactor(const QString &unit);
double CrvCurrentFactor(const QString &unit);

// One digit, `separator`, six decimals, "E", the exponent's sign and at least one digit.
QString FormatCrvNumber(double value, QChar separator);

struct CrvContent {
    QString title; // TOPIC
    QString date;  // DATE, already formatted
    QChar decimalSeparator = u'.';
};

QByteArray BuildCrv(const SeriesCurve &curve, const CrvContent &content);

} // namespace formats
