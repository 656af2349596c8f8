#pragma once
// Opening the parameter editor on an INI file. Both return true if the operator accepted;
// the file is changed only then.
#include <QString>
#include <functional>

namespace paramedit
{

class TFoParams;

// The program INI (F1 in the main window): caption "Talvek.ini", the store's whole content;
// on OK the store takes the edited lines and is flushed.
bool EditProgramIni();
// Any INI file, in its own store; the window's bounds are kept in the program INI under
// FoParams/Bounds, whether the edit was accepted or not.
bool EditIniFile(const QString &path);

// Called with each editor these open, before it is shown (tests answer the window from here).
void SetEditorOpeningHook(std::function<void(TFoParams *)> hook);

} // namespace paramedit
