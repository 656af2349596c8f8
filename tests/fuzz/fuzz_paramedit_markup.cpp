// The parameter editor's node markup and catalogues: whatever the INI lines and the catalogue
// file hold, a node text reads back the key, value and choices it was built from, and every
// setting line comes back from its node exactly (with the value the tree keeps beside a node
// whose text alone would not give it back). The catalogue file's reads and writes keep what
// they were given.
//
// Input: the INI text, then (after the first NUL byte) the catalogue file's bytes.
#include "paramedit/markup.h"
#include "paramedit/nodes.h"
#include "paramedit/profileini.h"
#include "runtime/codec1252.h"
#include "runtime/inistore.h"
#include "runtime/strings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

using namespace paramedit;

namespace
{

void check(bool ok)
{
    if (!ok) std::abort();
}

QString catalogueFolder()
{
    // A RAM folder where there is one: the catalogue file is written at every input.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/fuzz-paramedit-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/fuzz-paramedit-XXXXXX"));
    return dir.path();
}

void markupRoundTrips(const QString &key, const QString &value, const QStringList &choices)
{
    check(UnescapeMarkup(EscapeMarkup(value)) == value);
    // Whatever the text, reading it never fails.
    ParseNode(value);
    ParseNode(key + markup::LinkMark + value);

    const ParsedNode plain = ParseNode(VariableNodeText(key, markup::EditLink, value));
    check(!plain.section);
    check(plain.name == runtime::IniTrim(key));
    check(plain.value == value);
    check(plain.kind == LinkKind::Edit);
    check(ParseNode(
              ReplaceNodeValue(VariableNodeText(key, markup::SpinLink, QStringLiteral("1")), value))
              .value == value);

    // Choices are joined with "|", which a choice text may hold too.
    if (!(choices.size() == 1 && choices[0].isEmpty())) {
        const ParsedNode list = ParseNode(VariableNodeText(key, ListLink(choices), value));
        check(list.kind == LinkKind::List);
        check(list.value == value);
        check(list.choices == choices);
        check(ParseNode(ToFreeText(VariableNodeText(key, ListLink(choices), value))).kind ==
              LinkKind::Edit);
    }
    const QString section = value;
    const ParsedNode sec = ParseNode(SectionNodeText(section));
    check(sec.section);
    if (!section.contains(markup::LinkMark)) check(sec.name == section);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype nul = bytes.indexOf('\0');
    const QByteArray iniBytes = nul < 0 ? bytes : bytes.left(nul);
    const QByteArray catBytes = nul < 0 ? QByteArray() : bytes.mid(nul + 1);

    const QString catPath = catalogueFolder() + QStringLiteral("/defaults.ini");
    {
        QFile f(catPath);
        check(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(catBytes);
    }
    ProfileIni cat(catPath);

    runtime::IniStore ini;
    ini.loadBytes(iniBytes);
    const QStringList lines = ini.toLines();
    QString section;
    for (const QString &line : lines) {
        if (line.isEmpty()) continue;
        if (const std::optional<QString> name = SectionOfLine(line)) {
            QString current;
            check(LineForNode(SectionNodeText(*name), current, cat) == line);
            check(current == *name);
            section = *name;
            continue;
        }
        const std::optional<QString> node = VariableNodeFor(section, line, cat);
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 1) {
            check(!node); // a plain line, kept beside the nodes
            continue;
        }
        check(node.has_value());
        const ParsedNode parsed = ParseNode(*node);
        markupRoundTrips(line.left(eq), line.mid(eq + 1), parsed.choices);
        QString s = section;
        std::optional<QString> back = LineForNode(*node, s, cat);
        if (back != line) // the tree keeps the file's value beside such a node
            back = LineForNode(*node, s, cat,
                               DependentValue{parsed.value, runtime::IniTrim(line.mid(eq + 1))});
        check(back == line);

        // Reading a catalogue of any content, and showing a value through it.
        if (const std::optional<QString> kat = NodeCatalogueName(section, line.left(eq))) {
            if (const std::optional<Catalogue> c = ReadCatalogue(cat, *kat)) {
                check(parsed.kind == LinkKind::List || parsed.kind == LinkKind::Dir);
                if (parsed.kind == LinkKind::List)
                    check(parsed.choices == c->strings || c->strings == QStringList{QString()});
            }
        }
    }

    // The catalogue file gives back a value written into it, and keeps its other sections.
    const QString value = runtime::fromCp1252(iniBytes.left(64)).remove(u'\r').remove(u'\n');
    const bool quoted = value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"');
    if (!quoted && runtime::IniTrim(value) == value) {
        const QStringList keysBefore = cat.keys(QStringLiteral("KAT_X"));
        const QString strings = cat.readString(QStringLiteral("KAT_X"), QStringLiteral("Strings"));
        if (cat.writeString(QStringLiteral("KAT_FUZZ.Neu"), QStringLiteral("Strings"), value)) {
            check(cat.readString(QStringLiteral("KAT_FUZZ.Neu"), QStringLiteral("Strings")) ==
                  value);
            check(cat.keys(QStringLiteral("KAT_X")) == keysBefore);
            check(cat.readString(QStringLiteral("KAT_X"), QStringLiteral("Strings")) == strings);
            ProfileIni again(catPath);
            check(again.readString(QStringLiteral("KAT_FUZZ.Neu"), QStringLiteral("Strings")) ==
                  value);
        }
    }
    return 0;
}
