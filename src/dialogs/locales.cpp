/*
 * Maps Windows locale identifiers to display data and derived settings, all from one fixed table.
 * build turns each row into a LocaleInfo using QLocale (for the native name and currency symbol)
 * and CharsetForCodepage, and SystemLocales caches that list. FindLocale and CharsetForLanguage
 * search the cached list, while LocaleNameFor reads the table directly. ChartLanguageFor takes the
 * primary language from the identifier and checks it against two fixed lists of languages the
 * chart and its editor have texts for.
 */
#include "dialogs/locales.h"

#include <QLocale>
#include <algorithm>

namespace dialogs
{
namespace
{
// One table row holds the LCID, the Qt locale name handed to QLocale, the three-letter
// abbreviation and the ANSI code page.
struct Row {
    int lcid;
    const char *bcp47;
    const char *abbreviation;
    int codepage;
};

// Windows LCIDs with the locale Qt knows for them.
constexpr Row Rows[] = {
    {1025, "ar_SA", "ARA", 1256}, {1026, "bg_BG", "BGR", 1251}, {1027, "ca_ES", "CAT", 1252},
    {1028, "zh_TW", "CHT", 950},  {1029, "cs_CZ", "CSY", 1250}, {1030, "da_DK", "DAN", 1252},
    {1031, "de_DE", "DEU", 1252}, {1032, "el_GR", "ELL", 1253}, {1033, "en_US", "ENU", 1252},
    {1034, "es_ES", "ESP", 1252}, {1035, "fi_FI", "FIN", 1252}, {1036, "fr_FR", "FRA", 1252},
    {1037, "he_IL", "HEB", 1255}, {1038, "hu_HU", "HUN", 1250}, {1039, "is_IS", "ISL", 1252},
    {1040, "it_IT", "ITA", 1252}, {1041, "ja_JP", "JPN", 932},  {1042, "ko_KR", "KOR", 949},
    {1043, "nl_NL", "NLD", 1252}, {1044, "nb_NO", "NOR", 1252}, {1045, "pl_PL", "PLK", 1250},
    {1046, "pt_BR", "PTB", 1252}, {1048, "ro_RO", "ROM", 1250}, {1049, "ru_RU", "RUS", 1251},
    {1050, "hr_HR", "HRV", 1250}, {1051, "sk_SK", "SKY", 1250}, {1053, "sv_SE", "SVE", 1252},
    {1054, "th_TH", "THA", 874},  {1055, "tr_TR", "TRK", 1254}, {1058, "uk_UA", "UKR", 1251},
    {1060, "sl_SI", "SLV", 1250}, {1061, "et_EE", "ETI", 1257}, {1062, "lv_LV", "LVI", 1257},
    {1063, "lt_LT", "LTH", 1257}, {1066, "vi_VN", "VIT", 1258}, {2052, "zh_CN", "CHS", 936},
    {2055, "de_CH", "DES", 1252}, {2057, "en_GB", "ENG", 1252}, {2058, "es_MX", "ESM", 1252},
    {2060, "fr_BE", "FRB", 1252}, {2064, "it_CH", "ITS", 1252}, {2067, "nl_BE", "NLB", 1252},
    {2070, "pt_PT", "PTG", 1252}, {3079, "de_AT", "DEA", 1252}, {3081, "en_AU", "ENA", 1252},
    {3082, "es_ES", "ESN", 1252}, {3084, "fr_CA", "FRC", 1252}, {4103, "de_LU", "DEL", 1252},
    {4105, "en_CA", "ENC", 1252}, {4108, "fr_CH", "FRS", 1252}, {5127, "de_LI", "DEC", 1252},
};

constexpr int SystemAnsiCodepage = 1252;
constexpr int DefaultCharset = 1;

// Returns the native language name with its first letter raised, plus the native territory in
// brackets when Qt has one; a language name such as "français" with the territory "France" gives
// "Français (France)".
QString nativeName(const QLocale &l)
{
    QString language = l.nativeLanguageName();
    if (!language.isEmpty()) language[0] = language[0].toUpper();
    const QString country = l.nativeTerritoryName();
    return country.isEmpty() ? language : language + QStringLiteral(" (") + country + u')';
}

// Makes one LocaleInfo per row in table order, so the list keeps the table's ascending LCID order.
// A code page with no charset case falls back to the charset of 1252, which is 0.
QList<LocaleInfo> build()
{
    QList<LocaleInfo> out;
    for (const Row &r : Rows) {
        const QLocale l(QString::fromLatin1(r.bcp47));
        LocaleInfo i;
        i.lcid = r.lcid;
        i.name = nativeName(l);
        i.abbreviation = QString::fromLatin1(r.abbreviation);
        i.codepage = r.codepage;
        i.charset = CharsetForCodepage(r.codepage);
        if (i.charset < 0) i.charset = CharsetForCodepage(SystemAnsiCodepage);
        i.currency = l.currencySymbol();
        out.append(i);
    }
    return out;
}

constexpr int ChartTextLanguages[] = {1,  3,  4,  6,  8,  9,  10, 11, 12, 13, 14, 16, 17, 18,
                                      19, 20, 21, 22, 24, 25, 26, 27, 29, 31, 33, 34, 36, 41};
constexpr int EditorTextLanguages[] = {3,  4,  6,  9,  10, 12, 14, 16, 17,
                                       19, 20, 21, 22, 25, 29, 31, 36};

template <size_t N> bool contains(const int (&list)[N], int v)
{
    return std::find(std::begin(list), std::end(list), v) != std::end(list);
}
} // namespace

// The list is built once, on the first call, as a function-local static; later calls return the
// same object.
const QList<LocaleInfo> &SystemLocales()
{
    static const QList<LocaleInfo> locales = build();
    return locales;
}

// Searches the cached list in order and copies the first match into out only when out is not null,
// so a caller can test membership alone.
bool FindLocale(int lcid, LocaleInfo *out)
{
    for (const LocaleInfo &i : SystemLocales())
        if (i.lcid == lcid) {
            if (out) *out = i;
            return true;
        }
    return false;
}

// Reads the table, not the cached list, so no QLocale is built; 3082 gives "es_ES", the same name
// as 1034.
QString LocaleNameFor(int lcid)
{
    for (const Row &r : Rows)
        if (r.lcid == lcid) return QString::fromLatin1(r.bcp47);
    return {};
}

int CharsetForCodepage(int codepage)
{
    switch (codepage) {
    case 1252:
        return 0; // ANSI
    case 1250:
        return 238; // East Europe
    case 1251:
        return 204; // Russian
    case 1253:
        return 161; // Greek
    case 1254:
        return 162; // Turkish
    case 1255:
        return 177; // Hebrew
    case 1256:
        return 178; // Arabic
    case 1257:
        return 186; // Baltic
    case 1258:
        return 163; // Vietnamese
    case 874:
        return 222; // Thai
    case 932:
        return 128; // Shift-JIS
    case 936:
        return 134; // GB2312
    case 949:
        return 129; // Hangul
    case 950:
        return 136; // Big5
    default:
        return -1;
    }
}

// Traced: 1049 finds code page 1251 and gives 204; an LCID outside the table gives 0 without
// looking at any code page.
int CharsetForLanguage(int lcid)
{
    LocaleInfo info;
    if (!FindLocale(lcid, &info)) return 0;
    int cs = CharsetForCodepage(info.codepage);
    if (cs < 0) cs = CharsetForCodepage(SystemAnsiCodepage);
    return cs < 0 ? DefaultCharset : cs;
}

// Traced: 1025 gives primary 1, which the chart list holds and the editor list does not, so
// chartTexts is 1 and editorTexts is 7. 3082 gives 10 for both. A negative LCID gives a negative
// primary that neither list holds, so both fall back to 7.
ChartLanguage ChartLanguageFor(int lcid)
{
    ChartLanguage c;
    // mod as the platform's integer division does: the sign follows the dividend.
    c.primary = lcid % 1024;
    c.chartTexts = contains(ChartTextLanguages, c.primary) ? c.primary : GermanPrimaryLanguage;
    c.editorTexts = contains(EditorTextLanguages, c.primary) ? c.primary : GermanPrimaryLanguage;
    return c;
}

} // namespace dialogs
