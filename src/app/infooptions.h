#pragma once
// The command line, answered before any start-up work (no instance lock, no INI written, no
// window, no display needed): "-h"/"--help" and "--version" answer and end; any other option
// (a word beginning with "-") is refused with the usage and status 2. Words without a leading
// "-" are station parameters and go to the start-up (a further copy of the program may run).
//
// The answers are in the station's language when the working folder holds a station INI that
// names one, else in the user's locale; German is the program's own language.
#include <optional>
#include <string>

namespace app
{

enum class CliLanguage { German, English };

struct CommandLine {
    enum class Action { Run, Help, Version, Usage };
    Action action = Action::Run;
    std::string option; // the refused option (Usage)
};

// The first option among the parameters decides.
CommandLine ParseCommandLine(int argc, const char *const *argv);

// Language code of `Language` in section PROGRAMM of Config/TALVEK.INI below stationDir, if
// the file exists and names one; read only, nothing is written.
std::optional<int> StationLanguage(const std::string &stationDir);
// 1031 German, 1033 English; any other code (or none) leaves it to LC_ALL, LC_MESSAGES, LANG:
// "de…" German, another language English, none (or C/POSIX) German.
CliLanguage ChooseCliLanguage(std::optional<int> stationLanguage);

std::string HelpText(const char *programPath, CliLanguage language);
std::string VersionText();
// For the refused option: what was wrong and how the program is called, for stderr.
std::string UsageText(const char *programPath, const std::string &option, CliLanguage language);
// "--replay" given without its file: the status-2 answer on stderr.
std::string ReplayUsageText(const char *programPath, CliLanguage language);

// When the program would have no screen to show its windows on: the one line to print (with its
// newline). Decided from the environment as Qt will choose its platform: QT_QPA_PLATFORM when
// set (only "xcb" needs DISPLAY), otherwise WAYLAND_DISPLAY or DISPLAY.
std::optional<std::string> DisplayProblem(CliLanguage language);

// Text of the line for a display that is named but cannot be reached (Qt gave up on it).
std::string DisplayUnreachableText(CliLanguage language);

} // namespace app
