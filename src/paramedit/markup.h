#pragma once
// The node texts of the parameter tree: a small HTML-like markup that the tree's delegate
// renders. Pure functions: building a node text from a section name or a key and value, and
// reading the parts back. Keys, names and values are stored with "&", "<" and ">" escaped so
// that a value holding them survives the round trip; "&quot;" reads back as a double quote.
#include <QString>
#include <QStringList>

namespace paramedit
{

namespace markup
{
inline const QString SectionPrefix =
    QStringLiteral("<p bgcolor=\"claqua\" bgcolorto=\"clblue\"><IMG src=\"idx:1\" align=\"top\">");
inline const QString SectionSuffix = QStringLiteral("</p>");
inline const QString LinkEnd = QStringLiteral("</A>");
inline const QString LinkMark = QStringLiteral("  : <"); // separates key and link
inline const QString EditLink = QStringLiteral("  : <a href=\"edit\" class=\"EDIT\">");
inline const QString DirLink = QStringLiteral("  : <a href=\"edit\" class=\"DIR\">");
inline const QString SpinLink = QStringLiteral("  : <a href=\"edit\" class=\"SPIN\">");
inline const QString ToggleLink =
    QStringLiteral("  : <a href=\"edit\" class=\"TOGGLE\" props=\"Nein|Ja\">");
inline const QString FreeTextLink = QStringLiteral("  : <a href=\"Edit\" class=\"Edit\">");
inline const QString EmptyValue = QStringLiteral("?");
} // namespace markup

// The editor a link asks for.
enum class LinkKind { None, Edit, Dir, Spin, Toggle, List };

QString EscapeMarkup(const QString &text);
QString UnescapeMarkup(const QString &text);

QString ListLink(const QStringList &choices);
QString SectionNodeText(const QString &name);
// `value` is the shown value ("?" for an empty one), unescaped.
QString VariableNodeText(const QString &key, const QString &linkStart, const QString &value);

struct ParsedNode {
    bool section = false;
    QString name;  // section name, or the variable's key (trimmed)
    QString value; // the shown value, "?" included
    LinkKind kind = LinkKind::None;
    QStringList choices; // props of the link, split at "|"
};
ParsedNode ParseNode(const QString &text);

// The node text with the shown value replaced (only the text between the first ">" and the
// following "<").
QString ReplaceNodeValue(const QString &text, const QString &value);
// The same variable as a free-text node (href and class "Edit", no props).
QString ToFreeText(const QString &text);

LinkKind LinkKindOfClass(const QString &cls);

} // namespace paramedit
