#include "panelapp.h"

#include "paneltexts.h"
#include "panelwindow.h"
#include "simulator.h"

#include <QApplication>
#include <QMetaObject>
#include <QScreen>

#include <csignal>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace sim
{

const char *panelWindowUnavailable()
{
    // Without any of these Qt would abort on the missing display; say so instead.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return "--panel-window needs a display (DISPLAY is not set)";
    return nullptr;
}

int runWithPanelWindow(Simulator &simulator, const QString &stationDir, int argc, char **argv)
{
    QApplication app(argc, argv);
    setPanelLanguage(stationLanguage(stationDir));
    app.setQuitOnLastWindowClosed(false); // the simulator's end ends the application

    int status = 0;
    std::thread loop([&] {
        status = simulator.run();
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });

    PanelWindow window(simulator.controlPath(), qEnvironmentVariable("VRT900_SIM_PANEL_MAP"));
    // Closing the window ends the simulator the way SIGTERM does: its loop removes the run
    // folder's files and returns.
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, [] { ::kill(::getpid(), SIGTERM); });
    // Bottom left: clear of the program's message window (centred) and its own panel window
    // (700 pixels from the left), so a click on the panel is never taken by one of them.
    window.adjustSize();
    const QRect screen = window.screen()->availableGeometry();
    constexpr int kFrameAllowance = 32; // the window manager's title bar, not known before show
    window.move(screen.left(), screen.bottom() + 1 - window.height() - kFrameAllowance);
    window.show();
    app.exec();
    loop.join();
    return status;
}

} // namespace sim
