#pragma once
// Qt's own texts (the colour and file dialogs, the edit fields' context menu, the standard
// buttons) in the program's language: Qt's shipped translations ("qtbase_de.qm", Debian
// package qt6-translations-l10n) from Qt's translations folder.
#include <QString>

namespace dialogs
{

// Replaces the Qt translation installed before by the one for lcid. Languages Qt has no
// translation for, and the program's own texts (0, "Native"), get Qt's German texts, as the
// chart does; English gets Qt's English. Returns the file loaded, empty when none was.
QString InstallQtTranslations(int lcid);

} // namespace dialogs
