/*
 * Converts the chart's visual definition to and from INI text held in an IniStore. Writing puts
 * every field under the sections Chart, LeftAxis, BottomAxis and one section per series. Colours
 * are stored as ToIniColor numbers, booleans as "ja" or "nein", pen styles by name, and text lines
 * in quotes. Reading starts from a copy of the base definition, and the Reader overwrites a field
 * only when its key is present and, for numbers, colours, fonts and styles, parses within range.
 * One writer and one reader serve both axes.
 */
#include "chart/chartdefinition.h"

#include "chart/inicolor.h"
#include "runtime/inistore.h"
#include "runtime/strings.h"

#include <optional>

namespace chart
{

namespace
{

// One section name per series position; the definition's series array has three entries, so each
// index has a name.
const char *const SeriesSections[3] = {"Series0", "Series1", "Series2"};
// These bounds are checked when reading; writing also caps the title at MaxTitleLines, but writes
// pen width and mark size as they stand.
constexpr int MaxTitleLines = 20;
constexpr int MaxPenWidth = 20;
constexpr int MaxMarkSize = 20;

struct StyleName {
    Qt::PenStyle style;
    const char *name;
};
// Writing and reading both use this table.
constexpr StyleName StyleNames[] = {{Qt::SolidLine, "Solid"},
                                    {Qt::DashLine, "Dash"},
                                    {Qt::DotLine, "Dot"},
                                    {Qt::DashDotLine, "DashDot"},
                                    {Qt::DashDotDotLine, "DashDotDot"},
                                    {Qt::NoPen, "None"}};

QString colorText(const QColor &c)
{
    return QString::number(ToIniColor(c));
}

// One line of text in quotes, so that the INI's trimming keeps blanks at either end; a line
// break inside would end the INI line.
QString lineText(const QString &t)
{
    QString out = t;
    for (QChar &c : out)
        if (c.unicode() < 32) c = u' ';
    return u'"' + out + u'"';
}

QString unquoted(const QString &v)
{
    const QString t = runtime::IniTrim(v);
    // Only a pair of quotes at both ends is removed, after trimming; a lone quote stays as it is,
    // and an unquoted value comes back trimmed.
    if (t.size() >= 2 && t.startsWith(u'"') && t.endsWith(u'"')) return t.mid(1, t.size() - 2);
    return t;
}

QString boolText(bool b)
{
    return b ? QStringLiteral("ja") : QStringLiteral("nein");
}

// Each read leaves out untouched when the key is absent; strings and booleans take any value
// present, while colours, fonts, styles and integers must also parse.
class Reader
{
public:
    explicit Reader(const runtime::IniStore &ini) : ini_(ini) {}

    std::optional<QString> text(const char *section, const QString &key) const
    {
        return ini_.value(QLatin1String(section), key);
    }
    void read(const char *section, const char *key, QString &out) const
    {
        if (auto v = text(section, QLatin1String(key))) out = unquoted(*v);
    }
    void read(const char *section, const char *key, QColor &out) const
    {
        bool ok = false;
        if (auto v = text(section, QLatin1String(key))) {
            const qint64 c = runtime::IniTrim(*v).toLongLong(&ok);
            // Only whole numbers from 0 to 0xFFFFFF are taken; -1 or 16777216 leave the colour
            // unchanged.
            if (ok && c >= 0 && c <= 0xFFFFFF) out = IniColor(qint32(c));
        }
    }
    void read(const char *section, const char *key, QFont &out) const
    {
        if (auto v = text(section, QLatin1String(key))) {
            QFont f;
            // A font string that fromString rejects keeps the old font.
            if (f.fromString(runtime::IniTrim(*v))) out = f;
        }
    }
    void read(const char *section, const char *key, bool &out) const
    {
        if (auto v = text(section, QLatin1String(key))) out = runtime::StrToBoolWord(*v);
    }
    void read(const char *section, const char *key, Qt::PenStyle &out) const
    {
        if (auto v = text(section, QLatin1String(key)))
            if (auto s = PenStyleFromName(*v)) out = *s;
    }
    void read(const char *section, const char *key, int &out, int min, int max) const
    {
        bool ok = false;
        if (auto v = text(section, QLatin1String(key))) {
            const int i = runtime::IniTrim(*v).toInt(&ok);
            // Bounds are inclusive: with 0 and 20, a value of 20 is taken and 21 keeps the old
            // value.
            if (ok && i >= min && i <= max) out = i;
        }
    }

private:
    const runtime::IniStore &ini_;
};

void writeAxis(runtime::IniStore &ini, const QString &s, const AxisDefinition &a)
{
    ini.write(s, QStringLiteral("TitleFont"), a.titleFont.toString());
    ini.write(s, QStringLiteral("TitleColor"), colorText(a.titleColor));
    ini.write(s, QStringLiteral("LabelFont"), a.labelFont.toString());
    ini.write(s, QStringLiteral("LabelColor"), colorText(a.labelColor));
    ini.write(s, QStringLiteral("GridVisible"), boolText(a.gridVisible));
    ini.write(s, QStringLiteral("GridColor"), colorText(a.gridColor));
    ini.write(s, QStringLiteral("GridStyle"), PenStyleName(a.gridStyle));
    ini.write(s, QStringLiteral("LineColor"), colorText(a.lineColor));
}

void readAxis(const Reader &r, const char *s, AxisDefinition &a)
{
    r.read(s, "TitleFont", a.titleFont);
    r.read(s, "TitleColor", a.titleColor);
    r.read(s, "LabelFont", a.labelFont);
    r.read(s, "LabelColor", a.labelColor);
    r.read(s, "GridVisible", a.gridVisible);
    r.read(s, "GridColor", a.gridColor);
    r.read(s, "GridStyle", a.gridStyle);
    r.read(s, "LineColor", a.lineColor);
}

} // namespace

QString PenStyleName(Qt::PenStyle s)
{
    for (const StyleName &n : StyleNames)
        if (n.style == s) return QLatin1String(n.name);
    // A style missing from the table is written as Solid.
    return QStringLiteral("Solid");
}

std::optional<Qt::PenStyle> PenStyleFromName(const QString &name)
{
    const QString t = runtime::IniTrim(name);
    for (const StyleName &n : StyleNames)
        if (t.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) return n.style;
    return std::nullopt;
}

QByteArray ChartDefinitionToIni(const ChartDefinition &d)
{
    runtime::IniStore ini;
    const QString chart = QStringLiteral("Chart");
    // TitleLines counts the lines actually written, so 25 title lines give TitleLines=20 and the
    // keys Title0 to Title19.
    const int lines = int(std::min<qsizetype>(d.titleLines.size(), MaxTitleLines));
    ini.write(chart, QStringLiteral("TitleLines"), QString::number(lines));
    for (int i = 0; i < lines; ++i)
        ini.write(chart, QStringLiteral("Title%1").arg(i), lineText(d.titleLines.at(i)));
    ini.write(chart, QStringLiteral("TitleFont"), d.titleFont.toString());
    ini.write(chart, QStringLiteral("TitleColor"), colorText(d.titleColor));
    ini.write(chart, QStringLiteral("PanelColor"), colorText(d.panelColor));
    ini.write(chart, QStringLiteral("PlotColor"), colorText(d.plotColor));
    writeAxis(ini, QStringLiteral("LeftAxis"), d.current);
    writeAxis(ini, QStringLiteral("BottomAxis"), d.voltage);
    for (size_t i = 0; i < d.series.size(); ++i) {
        const SeriesDefinition &s = d.series[i];
        const QString sec = QLatin1String(SeriesSections[i]);
        ini.write(sec, QStringLiteral("Title"), lineText(s.title));
        ini.write(sec, QStringLiteral("Visible"), boolText(s.visible));
        ini.write(sec, QStringLiteral("Color"), colorText(s.color));
        ini.write(sec, QStringLiteral("Width"), QString::number(s.width));
        ini.write(sec, QStringLiteral("Style"), PenStyleName(s.style));
        ini.write(sec, QStringLiteral("MarkSize"), QString::number(s.markSize));
    }
    return ini.toBytes();
}

ChartDefinition ChartDefinitionFromIni(const QByteArray &text, const ChartDefinition &base)
{
    runtime::IniStore ini;
    ini.loadBytes(text);
    const Reader r(ini);
    ChartDefinition d = base;
    // -1 stands for a missing or out-of-range TitleLines, and only then does the base title stay.
    // Otherwise the title is rebuilt from Title0 up to Title(n-1), a missing line giving an empty
    // string, so TitleLines=0 empties the title.
    int lines = -1;
    r.read("Chart", "TitleLines", lines, 0, MaxTitleLines);
    if (lines >= 0) {
        QStringList t;
        for (int i = 0; i < lines; ++i)
            t << unquoted(r.text("Chart", QStringLiteral("Title%1").arg(i)).value_or(QString()));
        d.titleLines = t;
    }
    r.read("Chart", "TitleFont", d.titleFont);
    r.read("Chart", "TitleColor", d.titleColor);
    r.read("Chart", "PanelColor", d.panelColor);
    r.read("Chart", "PlotColor", d.plotColor);
    readAxis(r, "LeftAxis", d.current);
    readAxis(r, "BottomAxis", d.voltage);
    for (size_t i = 0; i < d.series.size(); ++i) {
        SeriesDefinition &s = d.series[i];
        const char *sec = SeriesSections[i];
        r.read(sec, "Title", s.title);
        r.read(sec, "Visible", s.visible);
        r.read(sec, "Color", s.color);
        // Width and mark size use the same 0 to 20 bounds the editor's spin boxes offer.
        r.read(sec, "Width", s.width, 0, MaxPenWidth);
        r.read(sec, "Style", s.style);
        r.read(sec, "MarkSize", s.markSize, 0, MaxMarkSize);
    }
    return d;
}

} // namespace chart
