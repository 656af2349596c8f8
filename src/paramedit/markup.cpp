/*
 * Builds and parses the node texts of the parameter tree. A variable node is the escaped key, the
 * LinkMark separator, an "<a …>" link start whose class picks the editor, the escaped value and
 * "</A>". A section node wraps the escaped name in a fixed prefix and suffix. Because escaping
 * leaves no raw "<" or ">" in keys, values or list choices, the first LinkMark is the real
 * separator. For the same reason the value is always the text between the first ">" and the next
 * "<", which ParseNode and ReplaceNodeValue rely on.
 */
#include "paramedit/markup.h"

#include "runtime/inistore.h"

namespace paramedit
{
namespace
{

// The value of attribute `attr` in the link start, or an empty text.
QString attribute(QStringView link, QStringView attr)
{
    // The leading space keeps a longer attribute name ending in the same letters from matching.
    // The lookup ignores case, and the value runs to the next double quote, which is why ListLink
    // stores quotes as "&quot;".
    const QString needle = u' ' + attr.toString() + QStringLiteral("=\"");
    const qsizetype at = link.indexOf(needle, 0, Qt::CaseInsensitive);
    if (at < 0) return QString();
    const qsizetype from = at + needle.size();
    const qsizetype to = link.indexOf(u'"', from);
    return to < 0 ? QString() : link.mid(from, to - from).toString();
}

} // namespace

QString EscapeMarkup(const QString &text)
{
    // Text with none of the three characters is returned unchanged, with no rebuild.
    if (!text.contains(u'&') && !text.contains(u'<') && !text.contains(u'>')) return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == u'&')
            out += QLatin1String("&amp;");
        else if (c == u'<')
            out += QLatin1String("&lt;");
        else if (c == u'>')
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

QString UnescapeMarkup(const QString &text)
{
    if (!text.contains(u'&')) return text;
    // No entity is a prefix of another, so the table's order does not matter. Decoding is a single
    // pass, so "&amp;lt;" becomes "&lt;", not "<".
    static const struct {
        QLatin1String entity;
        QChar c;
    } entities[] = {{QLatin1String("&quot;"), u'"'},
                    {QLatin1String("&#124;"), u'|'},
                    {QLatin1String("&lt;"), u'<'},
                    {QLatin1String("&gt;"), u'>'},
                    {QLatin1String("&amp;"), u'&'}};
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        bool hit = false;
        if (text[i] == u'&') {
            for (const auto &e : entities) {
                if (QStringView(text).mid(i).startsWith(e.entity)) {
                    out += e.c;
                    i += e.entity.size();
                    hit = true;
                    break;
                }
            }
        }
        // An "&" that starts no known entity, such as "&nbsp;", is copied as it stands.
        if (!hit) out += text[i++];
    }
    return out;
}

QString ListLink(const QStringList &choices)
{
    QStringList escaped;
    escaped.reserve(choices.size());
    for (const QString &c : choices) {
        QString e = EscapeMarkup(c);
        // These replacements run after EscapeMarkup so that the "&" they add is not escaped again.
        // A choice "a|b" becomes "a&#124;b", not "a&amp;#124;b".
        e.replace(u'"', QLatin1String("&quot;"));
        // "|" separates the choices: one inside a choice text is kept as its character code.
        e.replace(u'|', QLatin1String("&#124;"));
        escaped.append(e);
    }
    // For example, the choices Nein and Ja give the link start with props="Nein|Ja".
    return QStringLiteral("  : <a href=\"List\" class=\"List\" props=\"") + escaped.join(u'|') +
           QStringLiteral("\">");
}

QString SectionNodeText(const QString &name)
{
    return markup::SectionPrefix + EscapeMarkup(name) + markup::SectionSuffix;
}

QString VariableNodeText(const QString &key, const QString &linkStart, const QString &value)
{
    return EscapeMarkup(key) + linkStart + EscapeMarkup(value) + markup::LinkEnd;
}

LinkKind LinkKindOfClass(const QString &cls)
{
    // A class that is unknown or missing also falls back to Edit, so a variable node never gets
    // LinkKind::None; only sections keep it.
    if (cls == QLatin1String("EDIT") || cls == QLatin1String("Edit")) return LinkKind::Edit;
    if (cls == QLatin1String("DIR")) return LinkKind::Dir;
    if (cls == QLatin1String("SPIN")) return LinkKind::Spin;
    if (cls == QLatin1String("TOGGLE")) return LinkKind::Toggle;
    if (cls == QLatin1String("List")) return LinkKind::List;
    return LinkKind::Edit;
}

ParsedNode ParseNode(const QString &text)
{
    ParsedNode n;
    // A node text without the separator is taken as a section.
    const qsizetype mark = text.indexOf(markup::LinkMark);
    if (mark < 0) {
        n.section = true;
        // In SectionPrefix, the "><" joins the "<p …>" tag to the IMG tag. The first ">" after it
        // closes the IMG tag, and the name runs from there to the next "<". If any part is
        // missing, the name stays empty.
        const qsizetype tags = text.indexOf(QLatin1String("><"));
        if (tags < 0) return n;
        const qsizetype from = text.indexOf(u'>', tags + 2);
        if (from < 0) return n;
        const qsizetype to = text.indexOf(u'<', from + 1);
        n.name = UnescapeMarkup(text.mid(from + 1, to < 0 ? -1 : to - from - 1));
        return n;
    }
    // Trimmed as the INI store trims (a no-break space is part of a name).
    n.name = UnescapeMarkup(runtime::IniTrim(text.left(mark)));
    // The first ">" closes the link start. A node without one keeps an empty value, and its link
    // is read to the end of the text.
    const qsizetype gt = text.indexOf(u'>');
    if (gt >= 0) {
        const qsizetype lt = text.indexOf(u'<', gt + 1);
        n.value = UnescapeMarkup(text.mid(gt + 1, lt < 0 ? -1 : lt - gt - 1));
    }
    const QStringView link =
        gt < 0 ? QStringView(text).mid(mark) : QStringView(text).mid(mark, gt + 1 - mark);
    n.kind = LinkKindOfClass(attribute(link, u"class"));
    const QString props = attribute(link, u"props");
    // An absent or empty props gives no choices, rather than one empty choice.
    if (!props.isEmpty())
        for (const QString &c : props.split(u'|'))
            n.choices.append(UnescapeMarkup(c));
    return n;
}

QString ReplaceNodeValue(const QString &text, const QString &value)
{
    // A node "k  : <a href="edit" class="EDIT">5</A>" given the value "<6>" becomes
    // "…>&lt;6&gt;</A>". A text without ">" is returned unchanged.
    const qsizetype gt = text.indexOf(u'>');
    if (gt < 0) return text;
    const qsizetype lt = text.indexOf(u'<', gt + 1);
    return text.left(gt + 1) + EscapeMarkup(value) + (lt < 0 ? QString() : text.mid(lt));
}

QString ToFreeText(const QString &text)
{
    const qsizetype mark = text.indexOf(markup::LinkMark);
    if (mark < 0) return text;
    // Everything from the separator through the link start's ">" is swapped for FreeTextLink. This
    // drops the kind and any props, while the key, the value and "</A>" stay.
    const qsizetype gt = text.indexOf(u'>', mark);
    if (gt < 0) return text;
    return text.left(mark) + markup::FreeTextLink + text.mid(gt + 1);
}

} // namespace paramedit
