// vrt900-sim --run-dir DIR [--seed N] [--modbus-port N] [--panel-window [--station DIR]]
// vrt900-sim --run-dir DIR --control COMMAND
#include "controlclient.h"
#include "panelapp.h"
#include "simulator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

const char kUsage[] =
    "usage: vrt900-sim --run-dir DIR [--seed N] [--modbus-port N] [--panel-window [--station "
    "DIR]]\n"
    "       vrt900-sim --run-dir DIR --control COMMAND\n"
    "  --panel-window     show the operator panel as a window (needs a display)\n"
    "  --station DIR      the station folder whose Config/TALVEK.INI names the window's\n"
    "                     language (PROGRAMM, Language=1033 English; default: this folder)\n"
    "  --modbus-port N    the I/O module's TCP port on 127.0.0.1 (default: a free one, named\n"
    "                     in the ready line as iomodule=127.0.0.1:PORT)\n"
    "  --control COMMAND  send one command to the simulator running in DIR, print its answer;\n"
    "                     exit status 0 for an answer other than \"error ...\", else 1\n";

// Exit status 2 marks a bad command line.
int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

// One command to a running simulator; its answer line on stdout.
int control(const std::string &dir, const std::string &command)
{
    sim::ControlClient client(dir + "/control");
    std::string answer, error;
    if (!client.ask(command, answer, error)) {
        std::fprintf(stderr, "vrt900-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", answer.c_str());
    // rfind at position 0 is a prefix test, so any answer beginning with "error" exits 1.
    return answer.rfind("error", 0) == 0 ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::string dir;
    std::string command;
    bool haveCommand = false;
    bool window = false;
    std::string station = ".";
    uint64_t seed = 1;
    long modbusPort = 0;
    // An option that needs a value but comes last fails the i + 1 < argc check and ends in usage.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--run-dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (a == "--seed" && i + 1 < argc) {
            char *end = nullptr;
            seed = std::strtoull(argv[++i], &end, 10);
            if (*end != '\0') return usage();
        } else if (a == "--modbus-port" && i + 1 < argc) {
            char *end = nullptr;
            modbusPort = std::strtol(argv[++i], &end, 10);
            // Port 0 is allowed and leaves the choice to the system.
            if (*end != '\0' || modbusPort < 0 || modbusPort > 65535) return usage();
        } else if (a == "--control" && i + 1 < argc) {
            command = argv[++i];
            haveCommand = true;
        } else if (a == "--station" && i + 1 < argc) {
            station = argv[++i];
        } else if (a == "--panel-window") {
            window = true;
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            return usage();
        }
    }
    // A run folder is required, and --control cannot be combined with --panel-window.
    if (dir.empty() || (haveCommand && window)) return usage();
    if (haveCommand) return control(dir, command);
    if (window) {
        // Checked before the simulator is built, so nothing is set up when no window can be shown.
        if (const char *why = sim::panelWindowUnavailable()) {
            std::fprintf(stderr, "vrt900-sim: %s\n", why);
            return 1;
        }
    }

    sim::Simulator simulator(dir, seed);
    simulator.setModbusPort(int(modbusPort));
    std::string error;
    if (!simulator.setUp(error)) {
        std::fprintf(stderr, "vrt900-sim: %s\n", error.c_str());
        return 1;
    }
    // Printed and flushed only after setUp succeeds, so a parent reading stdout knows the
    // simulator is ready.
    std::printf("%s\n", simulator.readyLine().c_str());
    std::fflush(stdout);
    return window ? sim::runWithPanelWindow(simulator, QString::fromStdString(station), argc, argv)
                  : simulator.run();
}
