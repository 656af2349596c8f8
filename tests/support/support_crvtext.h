#pragma once
// Curve files (".crv") for the tests, laid out as the series storage writes them.
#include <QByteArray>
#include <QList>
#include <QPair>

namespace charttest
{

// A curve file as the storage writes it: values already in volts and amperes, formatted
// "0.000000E+0" with the given decimal separator.
inline QByteArray crvText(const QList<QPair<double, double>> &points, char sep = '.',
                          const char *eol = "\r\n", int count = -2, const char *xval = "V",
                          const char *yval = "A")
{
    auto num = [sep](double v) {
        QByteArray t = QByteArray::number(v, 'E', 6); // "2.500000E+03"
        const int e = t.indexOf('E');
        const QByteArray sign = t.mid(e + 1, 1);
        const QByteArray digits = QByteArray::number(t.mid(e + 2).toInt());
        t = t.left(e) + 'E' + sign + digits;
        t.replace('.', sep);
        return t;
    };
    const QByteArray nl(eol);
    QByteArray s;
    s += "HEADER " + nl + nl;
    s += "TOPIC  Pr\xFC"
         "fling 7" +
         nl; // "Prüfling 7" in code page 1252
    s += "REMARK " + nl;
    s += "DATE   12.12.2026" + nl;
    s += "TEMP   " + nl;
    s += "DEVICE VRT 900" + nl;
    s += QByteArray("XVAL   ") + xval + nl;
    s += QByteArray("YVAL   ") + yval + nl;
    s += "COUNT  " + QByteArray::number(count == -2 ? int(points.size()) : count) + nl + nl;
    s += "BEGIN" + nl + nl;
    for (const auto &p : points)
        s += num(p.first) + '\t' + num(p.second) + nl;
    s += nl + "END" + nl;
    return s;
}

} // namespace charttest
