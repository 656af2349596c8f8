#include "app/displayguard.h"
#include "app/infooptions.h"
#include "app/program.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

int main(int argc, char **argv)
{
    // Answered before the application object exists: no display, lock or INI needed.
    const app::CommandLine commandLine = app::ParseCommandLine(argc, argv);
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    const app::CliLanguage language =
        app::ChooseCliLanguage(ec ? std::nullopt : app::StationLanguage(here.string()));
    switch (commandLine.action) {
    case app::CommandLine::Action::Help:
        std::fputs(app::HelpText(argv[0], language).c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case app::CommandLine::Action::Version:
        std::fputs(app::VersionText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case app::CommandLine::Action::Usage:
        std::fputs(app::UsageText(argv[0], commandLine.option, language).c_str(), stderr);
        return 2;
    case app::CommandLine::Action::Run:
        break;
    }
    if (const auto problem = app::DisplayProblem(language)) {
        std::fputs(problem->c_str(), stderr);
        return 1;
    }
    std::optional<app::DisplayGuard> guard(std::in_place, app::DisplayUnreachableText(language));
    return app::RunProgram(argc, argv, [&guard] { guard.reset(); });
}
