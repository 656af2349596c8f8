#pragma once
// A recipe: the named, versioned test settings a part needs, kept as one file per part number
// in the station folder (Rezepte/<Teilenummer>.ini, Windows-1252, CR LF, like the program INI).
// Pure: the file's bytes in, the settings and a checksum of exactly those bytes out; the
// program applies them and the checksum goes into every results row of the series.
//
// The file's sections and keys (the names below are the only place they are spelled):
//   [Rezept]        Name, Version                                   (both required)
//   [Einstellungen] Spannungsbereich, Strombereich, Messrate, Messelement  (list texts as the
//                   program INI's lists hold them, e.g. "2 kV", "1 mA", "1 aus 1", "1 +"),
//                   Spannungslimit, Stromlimit (the panel knobs' values), Kompensation (0/1),
//                   Referenzdatei
//   [Kennwerte]     figure targets and limits, keys as in the program INI's figure section
//   [Sortierung]    Klasse1 … Klasse4: sorting classes "<figure> <min> <max>" (the bin rules)
// Every key but Name and Version may be left out: that setting is then left as it is.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace production
{

namespace recipekeys
{
inline const QString Folder = QStringLiteral("Rezepte");
inline const QString Suffix = QStringLiteral(".ini");
inline const QString Head = QStringLiteral("Rezept");
inline const QString Name = QStringLiteral("Name");
inline const QString Version = QStringLiteral("Version");
inline const QString Settings = QStringLiteral("Einstellungen");
inline const QString VoltageRange = QStringLiteral("Spannungsbereich");
inline const QString CurrentRange = QStringLiteral("Strombereich");
inline const QString Rate = QStringLiteral("Messrate");
inline const QString Element = QStringLiteral("Messelement");
inline const QString VoltageLimit = QStringLiteral("Spannungslimit");
inline const QString CurrentLimit = QStringLiteral("Stromlimit");
inline const QString Compensation = QStringLiteral("Kompensation");
inline const QString ReferenceFile = QStringLiteral("Referenzdatei");
inline const QString Figures = QStringLiteral("Kennwerte");
inline const QString Sorting = QStringLiteral("Sortierung");
inline const QString SortingClass = QStringLiteral("Klasse"); // Klasse1 … Klasse4
inline constexpr int SortingClasses = 4;
} // namespace recipekeys

struct Recipe {
    QString partNumber; // names the file
    QString name, version;
    // Empty / unset: left as the station has it.
    QString voltageRange, currentRange, rate, element;
    std::optional<int> voltageLimit, currentLimit;
    std::optional<bool> compensation;
    QString referenceFile;
    QList<QPair<QString, QString>> figures; // [Kennwerte] in file order, kept exactly
    QStringList sortingClasses;             // Klasse1 … Klasse4, empty where not set
    QString checksum;                       // of the file's bytes (RecipeChecksum)
};

// Empty when the part number may name a recipe file, else the German reason. Only letters and
// digits of Windows-1252 and " -_.+#" are allowed, no "..", no dot or blank at either end,
// 1 to 64 characters: a part number can never name a file outside the recipe folder.
QString PartNumberRefusal(const QString &partNumber);

// "<station>/Rezepte/<part number>.ini"; empty when the part number is refused.
QString RecipeFile(const QString &stationFolder, const QString &partNumber);

// The first 16 hex digits of the SHA-256 of the bytes.
QString RecipeChecksum(const QByteArray &bytes);

// The recipe from the file's bytes; nullopt with the German reason when the file is not a
// recipe (no name or version, a number that is none, a value outside Windows-1252 …).
std::optional<Recipe> ParseRecipe(const QString &partNumber, const QByteArray &bytes,
                                  QString *problem);

// The file's bytes for a recipe (Windows-1252, CR LF); values outside the code page are
// refused with the German reason instead of being altered.
std::optional<QByteArray> RecipeBytes(const Recipe &r, QString *problem);

} // namespace production
