#pragma once
// The process: runtime start-up, the seven windows in their order, the event loop, the end.
#include "app/tfovrt900.h"
#include <functional>

namespace chart {
class CurveChart;
class TFoXYT;
}
namespace series {
class SeriesStorage;
class SeriesPrinter;
}
namespace dialogs {
class TFoMsg;
}
namespace links {
class TFoMessgeraet;
class TFoBedienpanel;
}
namespace scope {
class TFoADC;
}
namespace settings {
class TFoVRTSetup;
}

namespace app {

class ElementIdentity;
class OperatorCommands;

struct ProgramWindows {
    TFoVRT900 *main = nullptr;
    links::TFoMessgeraet *messgeraet = nullptr;
    links::TFoBedienpanel *bedienpanel = nullptr;
    dialogs::TFoMsg *msg = nullptr;
    settings::TFoVRTSetup *setup = nullptr;
    chart::TFoXYT *xyt = nullptr;
    scope::TFoADC *adc = nullptr;
    OperatorCommands *commands = nullptr; // owned by the main window
    ElementIdentity *identity = nullptr;  // owned by the main window; every ID goes through it
    series::SeriesStorage *storage = nullptr; // owned by the main window
    series::SeriesPrinter *printer = nullptr; // owned by the main window
};

// Before any window: message-window keys, program settings, the flags of a process start.
void PrepareProcess();

// Start-up step 18: the shipped language files the station lacks, the language window, the
// language.
// One message listing the figure settings that could not be read, if any.
void ReportFigureSettingProblems();
void InstallLanguage(int lcid);

// The settings dialog reaches the chart and the scope settings through these.
void WireSettingsDialog(settings::TFoVRTSetup *setup, chart::CurveChart *chart);

// Creates the seven windows in their fixed order; the main window first.
ProgramWindows CreateWindows(SpineHooks hooks);
// Ends what CreateWindows made, in reverse order: the service hooks first (no thread may reach a
// window being deleted), then the windows, then the language window, whose texts added at run
// time reach the file on the way.
void DestroyWindows(ProgramWindows &w);

// Wires the services that any thread may request to the windows that carry them out.
void WireServices(const ProgramWindows &w);

// The whole program; the process's exit code. applicationMade runs once the application object
// (and with it the display connection) exists.
int RunProgram(int argc, char **argv, const std::function<void()> &applicationMade = {});

} // namespace app
