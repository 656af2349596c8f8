/*
 * Produces the bytes of a curve file. The unit factor functions scale stored values to volts and
 * amperes, FormatCrvNumber renders each value in the file's exponent notation, and BuildCrv writes
 * the fixed header followed by one tab-separated U/I line per point. The reader uses these same
 * factor functions, so both sides agree on units.
 */
#include "formats/crvwriter.h"

#include "runtime/codec1252.h"

#include <cmath>
#include <cstdio>

namespace formats
{

double CrvVoltageFactor(const QString &unit)
{
    // The literals are compared without regard to case, so "kV", "kv" and "KV" all give 1000.
    if (unit.compare(QStringLiteral("KV"), Qt::CaseInsensitive) == 0) return 1000.0;
    if (unit.compare(QStringLiteral("MV"), Qt::CaseInsensitive) == 0) return 0.001;
    return 1.0;
}

double CrvCurrentFactor(const QString &unit)
{
    if (unit.compare(QStringLiteral("MA"), Qt::CaseInsensitive) == 0) return 0.001;
    if (unit.compare(QStringLiteral("µA"), Qt::CaseInsensitive) == 0) return 0.000001;
    return 1.0;
}

QString FormatCrvNumber(double value, QChar separator)
{
    // Non-finite values are written as words and never reach snprintf.
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6e", value); // "-2.500000e+03"
    const QString s = QString::fromLatin1(buf);
    const qsizetype e = s.indexOf(u'e');
    QString mantissa = s.left(e);
    mantissa.replace(u'.', separator);
    const QChar sign = s.at(e + 1);
    const int exponent = s.mid(e + 2).toInt();
    // Reparsing the exponent drops its leading zeros: "-2.500000e+03" with separator ',' becomes
    // "-2,500000E+3".
    return mantissa + u'E' + sign + QString::number(exponent);
}

QByteArray BuildCrv(const SeriesCurve &curve, const CrvContent &content)
{
    const double fu = CrvVoltageFactor(curve.unitU);
    const double fi = CrvCurrentFactor(curve.unitI);
    const QString crlf = QStringLiteral("\r\n");
    QString t;
    t.reserve(200 + curve.points() * 32);
    t += QStringLiteral("HEADER ") + crlf;
    t += crlf;
    t += QStringLiteral("TOPIC  ") + content.title + crlf;
    t += QStringLiteral("REMARK ") + crlf;
    t += QStringLiteral("DATE   ") + content.date + crlf;
    t += QStringLiteral("TEMP   ") + crlf;
    t += QStringLiteral("DEVICE VRT 900") + crlf;
    // The header always says V and A, because every value below is multiplied by the factor of the
    // curve's own unit.
    t += QStringLiteral("XVAL   V") + crlf;
    t += QStringLiteral("YVAL   A") + crlf;
    // COUNT carries curve.count unchanged, while the number of data lines follows points().
    t += QStringLiteral("COUNT  ") + QString::number(curve.count) + crlf;
    t += crlf;
    t += QStringLiteral("BEGIN") + crlf;
    t += crlf;
    for (int i = 0; i < curve.points(); ++i) {
        t += FormatCrvNumber(curve.U[size_t(i)] * fu, content.decimalSeparator);
        t += u'\t';
        t += FormatCrvNumber(curve.I[size_t(i)] * fi, content.decimalSeparator);
        t += crlf;
    }
    t += crlf;
    t += QStringLiteral("END") + crlf;
    return runtime::toCp1252(t);
}

} // namespace formats
