#pragma once
// Run-time translation of the program's own texts. Until a language is installed (the
// language window does not exist yet) every text comes back unchanged.
//
// Texts the program composes at run time go through Translate (section "Global" of the
// language file). Fixed captions of a window are looked up in the section named after the
// window (TranslateIn); the language module does that for every shown window by itself, so
// a window sets its captions as plain German text (see windowtexts.h).
#include <QString>
#include <functional>

namespace dialogs
{

inline const QString GlobalSection = QStringLiteral("Global");

// The language module installs its lookup here; an empty function stands for "no language
// window". The function may be called from any thread that calls Translate.
using TranslatorFn = std::function<QString(const QString &text)>;
using SectionTranslatorFn = std::function<QString(const QString &section, const QString &text)>;
void SetTranslator(TranslatorFn fn); // a lookup for section "Global" only
void SetSectionTranslator(SectionTranslatorFn fn);
bool HasTranslator();

// The text in the current language. Empty texts are never looked up.
QString Translate(const QString &text);
QString TranslateIn(const QString &section, const QString &text);

// Which German text (and section) a text shown now came from, if a translation produced it.
// Lets a language switch re-translate captions that were set through Translate.
struct NativeText {
    QString section;
    QString text;
};
bool NativeOf(const QString &shown, NativeText *out);

} // namespace dialogs
