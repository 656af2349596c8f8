#pragma once
// The one-shot update file's instructions applied to an INI store. ApplyUpdateIni
// (programini.h) archives the file and runs these on the program INI.
#include "runtime/inistore.h"

#include <QStringList>

namespace runtime {

void ApplyUpdateLines(IniStore &store, const QStringList &lines);

// The archive name for update number n: "Update_001.INI" and on.
QString UpdateArchiveName(int n);

} // namespace runtime
