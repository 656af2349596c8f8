// Time from process start to the main window shown, through the program's own start-up path
// (environment, INI, settings, the seven windows). Process start is read from /proc, so the
// dynamic loading of Qt and of the program is included.
#include "app/program.h"
#include "runtime/environment.h"
#include "runtime/hooks.h"
#include "runtime/startup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {
// Milliseconds since this process started, from /proc/self/stat and the boot clock.
double msSinceProcessStart()
{
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble(); // field 22 of the whole line
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    return nowMs - startTicks * 1000.0 / sysconf(_SC_CLK_TCK);
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const double atMain = msSinceProcessStart();
    QElapsedTimer t;
    t.start();
    QTemporaryDir tmp;
    const QString base = tmp.path() + QStringLiteral("/VRT");
    QDir().mkpath(base + QStringLiteral("/Config"));
    QFile ini(base + QStringLiteral("/Config/TALVEK.INI"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Threads]\r\nProgPriority=3\r\n");
    ini.close();
    runtime::SetMessageBoxHook([](const QString &, const QString &, const QStringList &) { return 1; });
    runtime::StartupOptions o;
    o.workingDir = base;
    o.programFilePath = tmp.path() + QStringLiteral("/bin/vrtbench");
    runtime::Startup(o);
    const double afterRuntime = t.nsecsElapsed() / 1e6;
    app::PrepareProcess();
    const double afterSettings = t.nsecsElapsed() / 1e6;
    double shown = -1;
    app::SpineHooks hooks;
    // The first activation of the shown window; then the run loop ends at once.
    hooks.initScope = [&] {
        shown = t.nsecsElapsed() / 1e6;
        runtime::ProgramEnding = true;
    };
    app::ProgramWindows w = app::CreateWindows(hooks);
    const double afterWindows = t.nsecsElapsed() / 1e6;
    w.main->show();
    w.main->activateWindow();
    (void)QTest::qWaitFor([&] { return shown >= 0; }, 10000);
    std::printf("process start to main(): %8.1f ms (loading Qt and the program)\n", atMain);
    std::printf("runtime start-up (fresh INI): %8.1f ms\n", afterRuntime);
    std::printf("program settings:             %8.1f ms\n", afterSettings - afterRuntime);
    std::printf("seven windows created:        %8.1f ms\n", afterWindows - afterSettings);
    std::printf("main window shown:            %8.1f ms\n", shown - afterWindows);
    std::printf("process start to main window shown: %.1f ms\n", atMain + shown);
    runtime::Shutdown();
    std::fflush(stdout);
    _exit(0); // the run loop is not part of this measurement
}
