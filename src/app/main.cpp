#include "app/infooptions.h"
#include "app/program.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (const auto text = app::InfoOptionText(argc, argv)) {
        std::fputs(text->c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    return app::RunProgram(argc, argv);
}
