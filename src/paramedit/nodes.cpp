/*
 * Turns trimmed INI lines into node texts and back. VariableNodeFor picks a variable's link kind
 * in a fixed order (folder, catalogue, integer, yes/no, plain text) and shows a catalogue choice
 * in place of the stored value. LineForNode reverses this: it takes the stored value from the same
 * catalogue, or from a DependentValue while the node still shows its shown text. Both look
 * catalogues up through NodeCatalogueName. The section passed to LineForNode must therefore be the
 * one of the last section node handled, and LineForNode updates it itself.
 */
#include "paramedit/nodes.h"

#include "paramedit/markup.h"
#include "paramedit/profileini.h"
#include "runtime/inistore.h"
#include "runtime/strings.h"

namespace paramedit
{
namespace
{

// Index of the first entry equal to `text` without regard to case, or -1; with duplicates the
// first one wins.
int indexOfText(const QStringList &list, const QString &text)
{
    for (int i = 0; i < list.size(); ++i)
        if (list[i].compare(text, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// Only the characters are checked, not their order or count, so "-5", "+-1" and an empty text all
// pass.
bool isIntegerText(const QString &value)
{
    for (const QChar c : value)
        if (c != u'+' && c != u'-' && !(c >= u'0' && c <= u'9')) return false;
    return true;
}

bool isYesNoText(const QString &value)
{
    static const char *const words[] = {"JA", "NEIN", "TRUE", "FALSE", "YES", "NO"};
    for (const char *w : words)
        if (value.compare(QLatin1String(w), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The whole line is searched, key and value, so a value mentioning PATH also makes a folder node.
bool isFolderLine(const QString &line)
{
    const QString up = line.toUpper();
    return up.contains(QLatin1String("PATH")) || up.contains(QLatin1String("DATABASE")) ||
           up.contains(QLatin1String("PFAD"));
}

} // namespace

std::optional<QString> CatalogueName(const QString &text)
{
    // Whitespace-only text gives no name, but a non-empty text is used untrimmed.
    if (text.trimmed().isEmpty()) return std::nullopt;
    return QStringLiteral("KAT_") + text;
}

std::optional<QString> NodeCatalogueName(const QString &section, const QString &key)
{
    return CatalogueName(section + u'.' + key);
}

QString Catalogue::shownFor(const QString &value) const
{
    // Matches the value against `values` and returns the choice at the same index; where `strings`
    // is shorter, the value is shown as it is.
    const int i = indexOfText(values, value);
    return (i >= 0 && i < strings.size()) ? strings[i] : value;
}

QString Catalogue::storedFor(const QString &shown) const
{
    const int i = indexOfText(strings, shown);
    return (i >= 0 && i < values.size()) ? values[i] : shown;
}

QStringList CatalogueList(const ProfileIni &ini, const QString &name, const QString &key)
{
    // An empty key gives an empty list rather than a list holding one empty entry.
    const QString lines = runtime::CsvToLines(ini.readString(name, key));
    return lines.isEmpty() ? QStringList() : lines.split(QStringLiteral("\r\n"));
}

std::optional<Catalogue> ReadCatalogue(const ProfileIni &ini, const QString &name)
{
    if (!ini.sectionExists(name)) return std::nullopt;
    Catalogue c;
    c.strings = CatalogueList(ini, name, QStringLiteral("Strings"));
    // Whether a Values key exists decides, even when it is empty; without it each choice is stored
    // as itself.
    if (ini.value(name, QStringLiteral("Values")))
        c.values = CatalogueList(ini, name, QStringLiteral("Values"));
    else
        c.values = c.strings;
    return c;
}

std::optional<QString> SectionOfLine(const QString &line)
{
    // Example: "[Net]" gives "Net", "[]" gives an empty name, and "[X" gives nothing.
    if (line.size() < 2 || !line.startsWith(u'[') || !line.endsWith(u']')) return std::nullopt;
    return line.mid(1, line.size() - 2);
}

std::optional<QString> VariableNodeFor(const QString &section, const QString &line,
                                       const ProfileIni &catalogues)
{
    const qsizetype eq = line.indexOf(u'=');
    // Lines without '=' and lines starting with '=' have no key and are not variables.
    if (eq < 1) return std::nullopt;
    const QString key = line.left(eq);
    QString value = runtime::IniTrim(line.mid(eq + 1));
    if (value.isEmpty()) value = markup::EmptyValue;

    // The folder test comes first, so a folder variable never becomes a drop-down even when it has
    // a catalogue.
    if (isFolderLine(line)) return VariableNodeText(key, markup::DirLink, value);
    if (const std::optional<QString> name = NodeCatalogueName(section, key)) {
        if (const std::optional<Catalogue> cat = ReadCatalogue(catalogues, *name))
            return VariableNodeText(key, ListLink(cat->strings), cat->shownFor(value));
    }
    if (isIntegerText(value)) return VariableNodeText(key, markup::SpinLink, value);
    if (isYesNoText(value)) return VariableNodeText(key, markup::ToggleLink, value);
    return VariableNodeText(key, markup::EditLink, value);
}

std::optional<QString> LineForNode(const QString &nodeText, QString &section,
                                   const ProfileIni &catalogues,
                                   const std::optional<DependentValue> &dependent)
{
    const ParsedNode node = ParseNode(nodeText);
    if (node.section) {
        section = node.name;
        return u'[' + node.name + u']';
    }
    if (node.name.isEmpty()) return std::nullopt;
    // The empty-value marker goes back to an empty value. The DependentValue wins only while the
    // node shows exactly its `shown` text, so a later edit drops the stored form.
    QString value = node.value == markup::EmptyValue ? QString() : node.value;
    if (dependent && node.value == dependent->shown) {
        value = dependent->stored;
    } else if (node.kind == LinkKind::List) {
        if (const std::optional<QString> name = NodeCatalogueName(section, node.name)) {
            if (const std::optional<Catalogue> cat = ReadCatalogue(catalogues, *name))
                value = cat->storedFor(value);
        }
    }
    return node.name + u'=' + value;
}

} // namespace paramedit
