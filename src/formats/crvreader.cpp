#include "formats/crvreader.h"

#include "formats/crvwriter.h"

#include "runtime/codec1252.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <cmath>

namespace formats
{

namespace
{

// A curve file of the largest curve is a few hundred kilobytes; anything far larger is not one.
constexpr qint64 MaxFileBytes = 16 * 1024 * 1024;

// "2.500000E+3" or "2,500000E+3"; a tab separates the columns, so a comma is always decimal.
bool parseNumber(QStringView text, double &out)
{
    QString t = text.trimmed().toString();
    t.replace(u',', u'.');
    if (t.isEmpty()) return false;
    bool ok = false;
    out = QLocale::c().toDouble(t, &ok);
    // "inf", "nan" and values beyond the double range are no measured point.
    return ok && std::isfinite(out);
}

// The keyword of a header line and the text after it ("COUNT  12" -> "COUNT", "12").
void splitKey(QStringView line, QStringView &key, QStringView &rest)
{
    qsizetype k = 0;
    while (k < line.size() && !line[k].isSpace())
        ++k;
    key = line.left(k);
    rest = line.mid(k);
    // The writer pads keywords to a fixed column; the value starts after the blanks.
    qsizetype r = 0;
    while (r < rest.size() && rest[r] == u' ')
        ++r;
    rest = rest.mid(r);
}

CrvReadResult failure(const QString &text)
{
    CrvReadResult r;
    r.error = text;
    return r;
}

} // namespace

// The writer's unit rules, so a file reads back in the units it was written in.
double VoltageUnitFactor(const QString &unit)
{
    return CrvVoltageFactor(unit);
}

double CurrentUnitFactor(const QString &unit)
{
    return CrvCurrentFactor(unit);
}

CrvReadResult ParseCrv(const QByteArray &bytes)
{
    const QString text = runtime::fromCp1252(bytes);
    const QStringList lines = text.split(u'\n');

    CrvReadResult r;
    double fu = 1.0, fi = 1.0;
    bool haveCount = false, inData = false, ended = false;
    qint64 count = 0;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QStringView line(lines[n]);
        if (line.endsWith(u'\r')) line.chop(1);
        const auto where = [n] { return QStringLiteral("Zeile %1").arg(n + 1); };
        if (inData) {
            if (line.trimmed().isEmpty()) continue;
            if (line.trimmed() == u"END") {
                ended = true;
                break;
            }
            const qsizetype tab = line.indexOf(u'\t');
            double u = 0, i = 0;
            if (tab < 0 || !parseNumber(line.left(tab), u) || !parseNumber(line.mid(tab + 1), i))
                return failure(where() + QStringLiteral(": kein Wertepaar"));
            if (!std::isfinite(u * fu) || !std::isfinite(i * fi))
                return failure(where() + QStringLiteral(": Wert außerhalb des Zahlenbereichs"));
            r.curve.U.push_back(u * fu);
            r.curve.I.push_back(i * fi);
            continue;
        }
        QStringView key, rest;
        splitKey(line, key, rest);
        if (key == u"TOPIC") {
            r.curve.topic = rest.toString();
        } else if (key == u"DATE") {
            r.curve.date = rest.toString();
        } else if (key == u"XVAL") {
            fu = VoltageUnitFactor(rest.toString());
        } else if (key == u"YVAL") {
            fi = CurrentUnitFactor(rest.toString());
        } else if (key == u"COUNT") {
            bool ok = false;
            count = rest.trimmed().toLongLong(&ok);
            if (!ok) return failure(where() + QStringLiteral(": COUNT ist keine Zahl"));
            haveCount = true;
        } else if (key == u"BEGIN") {
            inData = true;
        }
    }
    if (!inData) return failure(QStringLiteral("keine Kennlinie (BEGIN fehlt)"));
    if (!ended) return failure(QStringLiteral("Datei unvollständig (END fehlt)"));
    // COUNT is the number of points; -1 (or 0) for a series without points.
    const qint64 expected = haveCount ? std::max<qint64>(count, 0) : qint64(r.curve.U.size());
    if (qint64(r.curve.U.size()) != expected)
        return failure(
            QStringLiteral("%1 Wertepaare statt %2").arg(r.curve.U.size()).arg(expected));
    r.ok = true;
    return r;
}

CrvReadResult ReadCrvFile(const QString &path)
{
    QFile f(path);
    if (!QFileInfo(path).isFile()) return failure(QStringLiteral("Datei nicht gefunden"));
    if (f.size() > MaxFileBytes) return failure(QStringLiteral("Datei zu groß"));
    if (!f.open(QIODevice::ReadOnly)) return failure(QStringLiteral("Datei nicht lesbar"));
    const QByteArray bytes = f.read(MaxFileBytes + 1);
    if (f.error() != QFileDevice::NoError) return failure(QStringLiteral("Datei nicht lesbar"));
    return ParseCrv(bytes);
}

} // namespace formats
