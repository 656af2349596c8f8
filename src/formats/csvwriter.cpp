/*
 * Builds a series' CSV bytes: a header line naming the curve's units, then one U/I line per point
 * with eight decimals. It uses the caller's decimal and list separators and CR LF line ends, and
 * converts the text to code page 1252.
 */
#include "formats/csvwriter.h"

#include "runtime/codec1252.h"
#include "runtime/strings.h"

namespace formats
{

QByteArray BuildCsv(const SeriesCurve &curve, QChar decimalSeparator, QChar listSeparator)
{
    const QString crlf = QStringLiteral("\r\n");
    QString t;
    t.reserve(40 + curve.points() * 30);
    t += QStringLiteral("U (") + curve.unitU + QStringLiteral(")") + listSeparator +
         QStringLiteral("I (") + curve.unitI + QStringLiteral(")") + crlf;
    for (int i = 0; i < curve.points(); ++i) {
        t += runtime::FloatToStrDecSep(curve.U[size_t(i)], 8, decimalSeparator);
        t += listSeparator;
        t += runtime::FloatToStrDecSep(curve.I[size_t(i)], 8, decimalSeparator);
        t += crlf;
    }
    return runtime::toCp1252(t);
}

} // namespace formats
