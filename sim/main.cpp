// vrt900-sim --run-dir DIR [--seed N]
#include "simulator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

int usage()
{
    std::fprintf(stderr, "usage: vrt900-sim --run-dir DIR [--seed N]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::string dir;
    uint64_t seed = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--run-dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (a == "--seed" && i + 1 < argc) {
            char *end = nullptr;
            seed = std::strtoull(argv[++i], &end, 10);
            if (*end != '\0') return usage();
        } else {
            return usage();
        }
    }
    if (dir.empty()) return usage();

    sim::Simulator simulator(dir, seed);
    std::string error;
    if (!simulator.setUp(error)) {
        std::fprintf(stderr, "vrt900-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", simulator.readyLine().c_str());
    std::fflush(stdout);
    return simulator.run();
}
