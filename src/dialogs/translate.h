#pragma once
// Run-time translation of the program's own texts. Until a language is installed (the
// language window does not exist yet) every text comes back unchanged.
#include <QString>
#include <functional>

namespace dialogs
{

// The language module installs its lookup here; an empty function stands for "no language
// window". The function may be called from any thread that calls Translate.
using TranslatorFn = std::function<QString(const QString &text)>;
void SetTranslator(TranslatorFn fn);
bool HasTranslator();

// The text in the current language. Empty texts are never looked up.
QString Translate(const QString &text);

} // namespace dialogs
