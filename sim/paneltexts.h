// The panel window's texts in the station's language. The simulator stays clear of the program's
// libraries, so it keeps its own small German/English table instead of the language files;
// German is the panel's own language, English is shown when the station's program INI says
// Language=1033.
#pragma once

#include <QString>

namespace sim
{

// The code of `Language` in section PROGRAMM of Config/TALVEK.INI below stationDir (read only),
// or 0 when the file or the key is missing or not a number.
int stationLanguage(const QString &stationDir);

// Chooses the language of every text asked for from now on (1033 English, any other German).
void setPanelLanguage(int lcid);
bool panelInEnglish();

// The German text in the panel's language. With VRT900_SIM_MISSING_TEXTS naming a file, a text
// shown in English without an entry in the table is appended there (one line each), so a test
// can tell that the window showed nothing untranslated.
QString panelText(const char *german);

} // namespace sim
