#include "app/displayguard.h"
#include "app/infooptions.h"
#include "app/program.h"
#include "app/replaymode.h"
#include "dialogs/tzrtranslator.h"

#include <QFile>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unistd.h>

int main(int argc, char **argv)
{
    // A replay's file is taken out first; the rest of the command line is answered as always.
    const app::ReplayArgument replay = app::TakeReplayArgument(argc, argv);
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
    if (replay.given && replay.file.isEmpty()) {
        std::fputs(app::ReplayUsageText(argv[0], language).c_str(), stderr);
        return 2;
    }
    if (replay.given) {
        QString message;
        // A refusal in the station's language: no language window exists yet.
        dialogs::UseShippedLanguage(language == app::CliLanguage::English ? 1033 : 0);
        auto file = app::LoadReplayArchive(replay.file, &message);
        dialogs::UseShippedLanguage(0); // the start-up installs the station's own file
        if (!file) {
            message.replace(QStringLiteral("<BR>"), QStringLiteral("\n"));
            std::fputs((message + u'\n').toLocal8Bit().constData(), stderr);
            return 1;
        }
        app::SetReplay(replay.file, std::move(file));
    }
    if (const auto problem = app::DisplayProblem(language)) {
        std::fputs(problem->c_str(), stderr);
        return 1;
    }
    std::optional<app::DisplayGuard> guard(std::in_place, app::DisplayUnreachableText(language));
    const int rc = app::RunProgram(argc, argv, [&guard] { guard.reset(); });
    // "Serie abspielen…": this session has ended through its shutdown; the program starts again
    // in the same folder and plays the chosen file.
    const QString next = app::PendingReplayRestart();
    if (rc == 0 && !next.isEmpty()) {
        const QByteArray file = QFile::encodeName(next);
        char option[] = "--replay";
        char *args[] = {argv[0], option, const_cast<char *>(file.constData()), nullptr};
        ::execv("/proc/self/exe", args);
        std::perror("vrt900: --replay");
        return 1;
    }
    return rc;
}
