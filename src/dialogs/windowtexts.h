#pragma once
// The fixed texts of the program's windows in the current language.
//
// A window sets its captions, labels, buttons, menu items, list entries and hints as German
// text. Each time a window (or a pop-up menu) is shown, and for every open window when the
// language changes, those texts are looked up in the language file's section named after
// the window (its objectName); texts set through Translate keep their "Global" entry. A
// text the program changes later (a value, a file name) is left alone, and objects marked
// with KeepText are never touched.
#include <QString>
#include <functional>

class QObject;
class QWidget;

namespace dialogs
{

// Texts of this object (not of its children) are the program's own: never translated.
void KeepText(QObject *object);

// The section of a window's texts: its objectName; a pop-up menu uses its owner window's.
QString WindowSection(const QWidget *window);

// Translates one window and everything on it.
void TranslateWindowTexts(QWidget *window);
// Every top-level window of the program.
void TranslateAllWindows();

// Translates each of the program's windows as it is shown. Idempotent.
void InstallWindowTranslation();

// Decides per section whether its window follows the language (the chart editor follows the
// chart's own language rule). Unset: every window does.
using WindowSectionFilter = std::function<bool(const QString &section)>;
void SetWindowSectionFilter(WindowSectionFilter filter);

} // namespace dialogs
