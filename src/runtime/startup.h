#pragma once
// The runtime's start-up, run once before the first window, and its shutdown.
#include <QString>
#include <QStringList>
#include <functional>

namespace runtime {

struct StartupOptions {
    QString programFilePath; // the executable
    QStringList arguments;   // command-line parameters, program name excluded
    QString workingDir;      // the current folder at start
};

// False: the program must end now (the reason has been shown).
bool Startup(const StartupOptions &opts);
void Shutdown();

// Filled in by the language selection; called with the configured language code.
void SetLanguageHook(std::function<void(int)> fn);

} // namespace runtime
