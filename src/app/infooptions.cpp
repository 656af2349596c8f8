/*
 * Answers the command line without starting the program: it parses the first option, picks the
 * answer's language, builds the help, version and usage texts and checks whether a display is
 * available. A caller can take the station's language from StationLanguage and pass it to
 * ChooseCliLanguage, then give the chosen language to the text functions. The INI is read line by
 * line with its own small parser, and the locale and display checks read only environment
 * variables. No function keeps state between calls.
 */
#include "app/infooptions.h"

#include "runtime/version.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace app
{

namespace
{

// The part after the last '/', for example "/opt/bin/vrt900-demo" gives "vrt900-demo"; a null or
// empty path gives "vrt900".
const char *programName(const char *path)
{
    if (!path || !*path) return "vrt900";
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Strips spaces, tabs, CR and LF at both ends, for example "  Language = 1033\r" gives "Language =
// 1033"; a line of only whitespace gives an empty string.
std::string trimmed(const std::string &s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// The cast to unsigned char keeps std::toupper defined for bytes above 0x7F, such as those of
// UTF-8 text in the INI.
std::string upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

// An unset variable and an empty one both give an empty string, which the callers treat alike.
std::string environmentValue(const char *name)
{
    const char *v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string germanHelp(const char *program)
{
    return std::string("Aufruf: ") + program +
           " [PARAMETER ...]\n"
           "Bedienprogramm des Kennlinien-Messplatzes VRT 900.\n"
           "\n"
           "Der Ordner, in dem das Programm gestartet wird, ist der Stationsordner:\n"
           "dort enthält Config/TALVEK.INI alle Einstellungen, die Protokolle gehen nach\n"
           "\"../Gemeinsame Dateien/<PROGRAMMNAME>/\". Einen neuen Stationsordner legt\n"
           "vrt900-station ORDNER an, die Vorführung mit dem Simulator startet vrt900-demo.\n"
           "\n"
           "  -h, --help  diese Hilfe ausgeben und beenden\n"
           "  --version   die Version ausgeben und beenden\n"
           "  --replay DATEI.h5\n"
           "              das Archiv einer gespeicherten Messreihe mit den aktuellen\n"
           "              Einstellungen abspielen; Messgerät und Bedienpanel bleiben zu\n"
           "\n"
           "Ohne Parameter läuft das Programm nur einmal auf einem Rechner; mit einem\n"
           "anderen Parameter (ein Wort ohne führendes \"-\") darf es neben einem laufenden\n"
           "Exemplar starten. Jede andere Option wird abgelehnt (Rückgabewert 2).\n";
}

std::string englishHelp(const char *program)
{
    return std::string("Usage: ") + program +
           " [PARAMETER ...]\n"
           "Operating program of the VRT 900 characteristic-curve test station.\n"
           "\n"
           "The folder the program is started in is the station folder: Config/TALVEK.INI\n"
           "there holds every setting, the logs go to \"../Gemeinsame Dateien/<PROGRAMNAME>/\".\n"
           "vrt900-station FOLDER creates a new station folder, vrt900-demo starts the\n"
           "demonstration with the simulator.\n"
           "\n"
           "  -h, --help  print this help and exit\n"
           "  --version   print the version and exit\n"
           "  --replay FILE.h5\n"
           "              play the archive of a stored series with the current settings;\n"
           "              the measuring unit and the panel stay closed\n"
           "\n"
           "Without parameters only one copy of the program runs on a computer; with another\n"
           "parameter (a word without a leading \"-\") it may start beside a running copy.\n"
           "Any other option is refused (exit status 2).\n";
}

} // namespace

CommandLine ParseCommandLine(int argc, const char *const *argv)
{
    CommandLine out;
    // Index 0 is the program path and is skipped.
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        // Words without a leading "-" are skipped; the first real option decides and ends the
        // scan. For example, "station1 --version --help" gives Version, and "foo -x" gives Usage
        // with option "-x".
        if (!a || a[0] != '-' || a[1] == '\0') continue; // a station parameter ("-" alone too)
        if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0)
            out.action = CommandLine::Action::Help;
        else if (std::strcmp(a, "--version") == 0)
            out.action = CommandLine::Action::Version;
        else {
            out.action = CommandLine::Action::Usage;
            out.option = a;
        }
        return out;
    }
    // No option among the parameters leaves the action at Run.
    return out;
}

std::optional<int> StationLanguage(const std::string &stationDir)
{
    // Binary mode keeps a CR at a line's end; trimmed then removes it, so files with CRLF endings
    // parse alike.
    std::ifstream in(stationDir + "/Config/TALVEK.INI", std::ios::binary);
    if (!in) return std::nullopt;
    bool inProgramm = false;
    std::string line;
    while (std::getline(in, line)) {
        const std::string t = trimmed(line);
        if (t.empty()) continue;
        // Any header switches the section. Only a line that reads exactly "[PROGRAMM]" after
        // trimming, in any case, opens the wanted section, and the next header closes it.
        if (t.front() == '[') {
            inProgramm = upper(t) == "[PROGRAMM]";
            continue;
        }
        if (!inProgramm) continue;
        const auto eq = t.find('=');
        // The key is matched case-insensitively with spaces around it allowed, so " language =
        // 1031" counts.
        if (eq == std::string::npos || upper(trimmed(t.substr(0, eq))) != "LANGUAGE") continue;
        const std::string value = trimmed(t.substr(eq + 1));
        // The first Language key in the section decides, even when its value is invalid. At most
        // nine digits and no sign keep std::stoi within int range (999999999 fits), so it cannot
        // throw.
        if (value.empty() || value.size() > 9 ||
            !std::all_of(value.begin(), value.end(),
                         [](unsigned char c) { return std::isdigit(c) != 0; }))
            return std::nullopt;
        return std::stoi(value);
    }
    return std::nullopt;
}

CliLanguage ChooseCliLanguage(std::optional<int> stationLanguage)
{
    // A nullopt compares unequal to both codes and falls through to the locale.
    if (stationLanguage == 1031) return CliLanguage::German;
    if (stationLanguage == 1033) return CliLanguage::English;
    std::string locale;
    // The first non-empty variable in this order wins, for example LC_ALL=en_US over LANG=de_DE.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = environmentValue(name);
        if (!locale.empty()) break;
    }
    // For example, no locale, "C", "POSIX", "C.UTF-8" or "de_AT.UTF-8" give German; "en_US.UTF-8"
    // or "fr_FR" give English.
    if (locale.empty() || locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0 ||
        locale.rfind("de", 0) == 0)
        return CliLanguage::German;
    return CliLanguage::English;
}

std::string HelpText(const char *programPath, CliLanguage language)
{
    const char *program = programName(programPath);
    // Every language other than English gets the German text.
    return language == CliLanguage::English ? englishHelp(program) : germanHelp(program);
}

std::string VersionText()
{
    return std::string(runtime::version::ProductName) + " (build " + runtime::version::FileVersion +
           " talvek elektronik)\n";
}

std::string UsageText(const char *programPath, const std::string &option, CliLanguage language)
{
    const std::string program = programName(programPath);
    if (language == CliLanguage::English)
        return program + ": unknown option \"" + option + "\"\nUsage: " + program +
               " [PARAMETER ...]   (" + program + " --help says more)\n";
    return program + ": unbekannte Option \"" + option + "\"\nAufruf: " + program +
           " [PARAMETER ...]   (" + program + " --help sagt mehr)\n";
}

std::string ReplayUsageText(const char *programPath, CliLanguage language)
{
    const std::string program = programName(programPath);
    if (language == CliLanguage::English)
        return program + ": --replay without a file\nUsage: " + program + " --replay FILE.h5   (" +
               program + " --help says more)\n";
    return program + ": --replay ohne Datei\nAufruf: " + program + " --replay DATEI.h5   (" +
           program + " --help sagt mehr)\n";
}

std::optional<std::string> DisplayProblem(CliLanguage language)
{
    // When the variable is unset, first is empty and the decision goes to WAYLAND_DISPLAY.
    const std::string platform = environmentValue("QT_QPA_PLATFORM");
    // "xcb:option=…;wayland": the first plugin named is the one tried first.
    const std::string first = platform.substr(0, platform.find_first_of(":;"));
    bool needsX = false;
    // For example, QT_QPA_PLATFORM=offscreen or "wayland;xcb" need no DISPLAY, while "xcb:…" does.
    if (!first.empty())
        needsX = first == "xcb";
    else
        needsX = environmentValue("WAYLAND_DISPLAY").empty();
    // When a display is needed, a non-empty DISPLAY is enough here; whether it can be reached is
    // left to Qt.
    if (!needsX || !environmentValue("DISPLAY").empty()) return std::nullopt;
    return std::string(language == CliLanguage::English
                           ? "No display: DISPLAY is not set\n"
                           : "Keine Anzeige: DISPLAY ist nicht gesetzt\n");
}

std::string DisplayUnreachableText(CliLanguage language)
{
    // The value is shown as set, so an unreachable name such as ":5" appears in the line.
    const std::string display = environmentValue("DISPLAY");
    return language == CliLanguage::English
               ? "No display: DISPLAY=" + display + " cannot be reached\n"
               : "Keine Anzeige: DISPLAY=" + display + " ist nicht erreichbar\n";
}

} // namespace app
