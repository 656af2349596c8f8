/*
 * Reads and writes recipe files as INI text and checks the part number that names them.
 * ParseRecipe checks the raw bytes, reads head, settings, figures and sorting classes, and stamps
 * a checksum of those bytes. RecipeBytes writes a Recipe into the same sections and leaves unset
 * values out. Each gives at most one reason when it refuses.
 */
#include "production/recipe.h"

#include "runtime/codec1252.h"
#include "runtime/inistore.h"

#include <QCryptographicHash>

namespace production
{
namespace
{
namespace k = recipekeys;

constexpr int MaxPartNumber = 64;

bool allowedInPartNumber(QChar c)
{
    // Windows-1252 is checked first, so a letter outside that code page is refused even though
    // isLetterOrNumber would accept it.
    if (runtime::cp1252Byte(c) < 0) return false;
    if (c.isLetterOrNumber()) return true;
    // Only these five marks are allowed besides letters and digits; '/', '\\' and ':' are not
    // among them.
    return QStringLiteral(" -_.+#").contains(c);
}

// A value as the INI holds it: one line of Windows-1252 text.
QString valueRefusal(const QString &key, const QString &value)
{
    for (const QChar c : value) {
        const int b = runtime::cp1252Byte(c);
        // Bytes below 32 and 127 are controls: a tab or line break would not stay inside one INI
        // line.
        if (b < 0 || b < 32 || b == 127)
            return QStringLiteral("Rezept: %1 enthält ein Zeichen, das die Datei nicht halten "
                                  "kann")
                .arg(key);
    }
    return {};
}

std::optional<int> number(const runtime::IniStore &ini, const QString &key, QString *problem)
{
    const std::optional<QString> v = ini.value(k::Settings, key);
    // A missing or blank key counts as unset, not as a problem; "-3" or "abc" sets the problem.
    if (!v || v->trimmed().isEmpty()) return std::nullopt;
    bool ok = false;
    const int n = v->trimmed().toInt(&ok);
    if (!ok || n < 0) {
        *problem = QStringLiteral("Rezept: %1=%2 ist keine Zahl ab 0").arg(key, *v);
        return std::nullopt;
    }
    return n;
}
} // namespace

QString PartNumberRefusal(const QString &partNumber)
{
    if (partNumber.isEmpty()) return QStringLiteral("Keine Teilenummer angegeben");
    if (partNumber.size() > MaxPartNumber)
        return QStringLiteral("Teilenummer länger als %1 Zeichen").arg(MaxPartNumber);
    for (const QChar c : partNumber)
        if (!allowedInPartNumber(c))
            return QStringLiteral("Teilenummer mit unzulässigem Zeichen (erlaubt: Buchstaben, "
                                  "Ziffern, Leerzeichen und - _ . + #)");
    // No slash passes the character check. With "..", edge dots and edge spaces also refused here,
    // the part number stays a single name inside the recipe folder path.
    if (partNumber.contains(QStringLiteral("..")) || partNumber.front() == u'.' ||
        partNumber.back() == u'.' || partNumber.front() == u' ' || partNumber.back() == u' ')
        return QStringLiteral(
            "Teilenummer darf nicht mit Punkt oder Leerzeichen beginnen oder enden und kein "
            "\"..\" enthalten");
    return {};
}

QString RecipeFile(const QString &stationFolder, const QString &partNumber)
{
    // A refused part number gives an empty path, which the caller must check before use.
    if (!PartNumberRefusal(partNumber).isEmpty()) return {};
    return stationFolder + u'/' + k::Folder + u'/' + partNumber + k::Suffix;
}

QString RecipeChecksum(const QByteArray &bytes)
{
    // The checksum is the first 16 hex digits (8 bytes) of SHA-256 over the raw bytes, so any
    // changed byte, line ends included, gives another checksum.
    return QString::fromLatin1(
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16));
}

std::optional<Recipe> ParseRecipe(const QString &partNumber, const QByteArray &bytes,
                                  QString *problem)
{
    QString why;
    auto fail = [&](const QString &text) {
        if (problem) *problem = text;
        return std::nullopt;
    };
    // A NUL byte marks a binary file, which is refused before the INI is read.
    if (bytes.contains('\0')) return fail(QStringLiteral("Rezept: keine Textdatei"));
    runtime::IniStore ini;
    ini.loadBytes(bytes);
    Recipe r;
    r.partNumber = partNumber;
    r.checksum = RecipeChecksum(bytes);
    r.name = ini.value(k::Head, k::Name).value_or(QString()).trimmed();
    r.version = ini.value(k::Head, k::Version).value_or(QString()).trimmed();
    if (r.name.isEmpty() || r.version.isEmpty())
        return fail(QStringLiteral("Rezept: Name oder Version fehlt im Abschnitt [Rezept]"));
    auto text = [&](const QString &key) {
        return ini.value(k::Settings, key).value_or(QString()).trimmed();
    };
    r.voltageRange = text(k::VoltageRange);
    r.currentRange = text(k::CurrentRange);
    r.rate = text(k::Rate);
    r.element = text(k::Element);
    r.referenceFile = text(k::ReferenceFile);
    r.voltageLimit = number(ini, k::VoltageLimit, &why);
    // The current limit is read only when the voltage limit had no problem, so why holds the first
    // problem found.
    if (why.isEmpty()) r.currentLimit = number(ini, k::CurrentLimit, &why);
    if (!why.isEmpty()) return fail(why);
    // A blank value leaves compensation unset; only "1" or "0" set it.
    const QString comp = text(k::Compensation);
    if (comp == QStringLiteral("1"))
        r.compensation = true;
    else if (comp == QStringLiteral("0"))
        r.compensation = false;
    else if (!comp.isEmpty())
        return fail(QStringLiteral("Rezept: %1=%2 ist weder 0 noch 1").arg(k::Compensation, comp));
    for (const QString &line : ini.sectionLines(k::Figures)) {
        const qsizetype eq = line.indexOf(u'=');
        // Lines without '=' or with an empty key ("=5") are skipped; the rest keep the file's
        // order.
        if (eq <= 0) continue;
        r.figures.append({line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
    // There are always SortingClasses entries, empty where a key is missing, so entry i-1 stays
    // class i for ParseBinRules.
    for (int i = 1; i <= k::SortingClasses; ++i)
        r.sortingClasses << ini.value(k::Sorting, k::SortingClass + QString::number(i))
                                .value_or(QString())
                                .trimmed();
    return r;
}

std::optional<QByteArray> RecipeBytes(const Recipe &r, QString *problem)
{
    runtime::IniStore ini;
    QString why;
    auto put = [&](const QString &section, const QString &key, const QString &value) {
        // Only the first refused value is kept as the reason, but every value is still written.
        if (why.isEmpty()) why = valueRefusal(key, value);
        ini.write(section, key, value);
    };
    put(k::Head, k::Name, r.name);
    put(k::Head, k::Version, r.version);
    const QList<QPair<QString, QString>> texts{{k::VoltageRange, r.voltageRange},
                                               {k::CurrentRange, r.currentRange},
                                               {k::Rate, r.rate},
                                               {k::Element, r.element},
                                               {k::ReferenceFile, r.referenceFile}};
    // Empty texts are left out of the file, and ParseRecipe reads a missing key back as empty.
    for (const auto &[key, value] : texts)
        if (!value.isEmpty()) put(k::Settings, key, value);
    if (r.voltageLimit) put(k::Settings, k::VoltageLimit, QString::number(*r.voltageLimit));
    if (r.currentLimit) put(k::Settings, k::CurrentLimit, QString::number(*r.currentLimit));
    // Compensation is written only when set, so unset compensation has no key.
    if (r.compensation)
        put(k::Settings, k::Compensation,
            *r.compensation ? QStringLiteral("1") : QStringLiteral("0"));
    for (const auto &[key, value] : r.figures)
        put(k::Figures, key, value);
    for (int i = 0; i < r.sortingClasses.size() && i < k::SortingClasses; ++i)
        if (!r.sortingClasses[i].isEmpty())
            put(k::Sorting, k::SortingClass + QString::number(i + 1), r.sortingClasses[i]);
    // A missing name or version replaces any earlier reason.
    if (r.name.trimmed().isEmpty() || r.version.trimmed().isEmpty())
        why = QStringLiteral("Rezept: Name oder Version fehlt im Abschnitt [Rezept]");
    if (!why.isEmpty()) {
        if (problem) *problem = why;
        return std::nullopt;
    }
    // The bytes are returned only when no value was refused.
    return ini.toBytes();
}

} // namespace production
