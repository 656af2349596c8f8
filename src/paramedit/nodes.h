#pragma once
// From INI lines to node texts and back, with the catalogues of the catalogue file: the kind of
// a variable node, the choice shown for a stored value and the value stored for a choice.
#include <QString>
#include <QStringList>
#include <optional>

namespace paramedit
{

class ProfileIni;

// "KAT_" + text, or nothing for a text that is empty after trimming.
std::optional<QString> CatalogueName(const QString &text);
// The catalogue of a variable: "KAT_" + section + "." + key. The drop-down of a node, the value
// written back and "Katalog Erstellen/Bearbeiten" all use this name, the form the stored
// catalogue files hold.
std::optional<QString> NodeCatalogueName(const QString &section, const QString &key);

// One catalogue of the file: its choices and the values stored for them.
struct Catalogue {
    QStringList strings;
    QStringList values; // the choices themselves where the file gives no Values

    // The choice shown for a stored value; the value itself where it has none.
    QString shownFor(const QString &value) const;
    // The value stored for a shown choice; the shown text where it has none.
    QString storedFor(const QString &shown) const;
};
std::optional<Catalogue> ReadCatalogue(const ProfileIni &ini, const QString &name);
// A catalogue key's list, turned into lines by CsvToLines.
QStringList CatalogueList(const ProfileIni &ini, const QString &name, const QString &key);

// A section header line ("[" ... "]", as the INI store reads it) gives its name; nothing for
// other lines, so a stray "[X" stays a plain line.
std::optional<QString> SectionOfLine(const QString &line);
// The variable node for a trimmed "key=value" line of `section`; nothing for a line that is
// neither (it is dropped).
std::optional<QString> VariableNodeFor(const QString &section, const QString &line,
                                       const ProfileIni &catalogues);
// The INI line for a node: "[name]" for a section (and `section` becomes its name), key=value
// for a variable, nothing for a variable without key. `stored` is the value written while the
// node still shows `shown`: a dependent value's stored form, a literal "?", or a catalogue
// value exactly as the file held it.
struct DependentValue {
    QString shown;
    QString stored;
};
std::optional<QString> LineForNode(const QString &nodeText, QString &section,
                                   const ProfileIni &catalogues,
                                   const std::optional<DependentValue> &dependent = {});

} // namespace paramedit
