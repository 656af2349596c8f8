/*
 * Writes result rows as CSV bytes: a header line from `RowColumns`, then one line per row from
 * `RowValues`. Reals are formatted with the given decimal separator and are never quoted; every
 * other value is written as text and quoted where needed.
 */
#include "results/resultscsv.h"

namespace results
{
namespace
{
QString field(const QString &text, QChar list)
{
    if (!text.contains(list) && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString number(const QVariant &v, QChar decimal)
{
    if (v.isNull()) return QString();
    // Formatting uses 12 significant digits; 1234.5 with ',' as the separator gives "1234,5".
    QString s = QString::number(v.toDouble(), 'g', 12);
    if (decimal != u'.') s.replace(u'.', decimal);
    return s;
}
} // namespace

QByteArray ResultsCsv(const QList<ResultRow> &rows, QChar decimalSeparator, QChar listSeparator)
{
    const QString eol = QStringLiteral("\r\n");
    // The byte-order mark goes in first, before the header.
    QString out = QStringLiteral("\uFEFF");
    QStringList header;
    for (const QString &c : RowColumns())
        header << field(c, listSeparator);
    out += header.join(listSeparator) + eol;
    for (const ResultRow &r : rows) {
        QStringList line;
        for (const QVariant &v : RowValues(r)) {
            // Each real, including a NULL one, is typed Double here, so a missing figure gives an
            // empty field. Integers pass through `field` unchanged.
            if (v.typeId() == QMetaType::Double)
                line << number(v, decimalSeparator);
            else
                line << field(v.toString(), listSeparator);
        }
        out += line.join(listSeparator) + eol;
    }
    return out.toUtf8();
}

} // namespace results
