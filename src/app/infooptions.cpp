#include "app/infooptions.h"

#include "runtime/version.h"

#include <cstring>

namespace app
{

namespace
{

std::string versionText()
{
    return std::string(runtime::version::ProductName) + " (build " + runtime::version::FileVersion +
           " talvek elektronik)\n";
}

const char *programName(const char *path)
{
    if (!path || !*path) return "vrt900";
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

std::string helpText(const char *program)
{
    return std::string("Aufruf: ") + program +
           " [PARAMETER ...]\n"
           "Bedienprogramm des Kennlinien-Messplatzes VRT 900.\n"
           "\n"
           "Der Ordner, in dem das Programm gestartet wird, ist der Stationsordner:\n"
           "dort enthält Config/TALVEK.INI alle Einstellungen, die Protokolle gehen nach\n"
           "\"../Gemeinsame Dateien/<PROGRAMMNAME>/\". Einen neuen Stationsordner legt\n"
           "vrt900-station an, die Vorführung mit dem Simulator startet vrt900-demo.\n"
           "\n"
           "  --help      diese Hilfe ausgeben und beenden\n"
           "  --version   die Version ausgeben und beenden\n"
           "\n"
           "Ohne Parameter läuft das Programm nur einmal auf einem Rechner; mit einem\n"
           "anderen Parameter darf es neben einem laufenden Exemplar starten.\n";
}

} // namespace

std::optional<std::string> InfoOptionText(int argc, const char *const *argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) return helpText(programName(argv[0]));
        if (std::strcmp(argv[i], "--version") == 0) return versionText();
    }
    return std::nullopt;
}

} // namespace app
