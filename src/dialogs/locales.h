#pragma once
// The system's locale data the language window shows, keyed by Windows locale identifier
// (LCID), and the rules that derive the character set and the chart's language from it.
#include <QList>
#include <QString>

namespace dialogs
{

struct LocaleInfo {
    int lcid = 0;
    QString name;         // language and country in the locale's own words
    QString abbreviation; // three letters, e.g. "DEU"
    int charset = 0;      // character set number of the ANSI code page
    QString currency;
    int codepage = 0; // default ANSI code page
};

// Every locale the program knows, in LCID order.
const QList<LocaleInfo> &SystemLocales();
// False when lcid is not one of them.
bool FindLocale(int lcid, LocaleInfo *out);

// Qt's locale name of a known LCID ("de_DE" for 1031); empty for any other.
QString LocaleNameFor(int lcid);

// Character set number of an ANSI code page; -1 when the code page has none.
int CharsetForCodepage(int codepage);
// The character set of a language: that of its ANSI code page (the system's ANSI code page
// 1252 when its own has none, DEFAULT_CHARSET 1 when neither is known); 0 (ANSI) for an LCID
// that is not a known locale.
int CharsetForLanguage(int lcid);

// The chart's texts follow the primary language of the LCID (lcid mod 1024) where the chart
// has texts in that language; otherwise German (7).
inline constexpr int GermanPrimaryLanguage = 7;
struct ChartLanguage {
    int primary = GermanPrimaryLanguage; // recorded as the chart editor's language setting
    int chartTexts = GermanPrimaryLanguage;
    int editorTexts = GermanPrimaryLanguage;
};
ChartLanguage ChartLanguageFor(int lcid);

} // namespace dialogs
