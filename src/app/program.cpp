/*
 * Runs the station program from the creation of the application object to the process's exit code.
 * RunProgram performs the runtime start-up, and PrepareProcess loads the settings. CreateWindows
 * then builds the windows and fills the instrument hooks the caller left empty. WireServices
 * connects the device and panel links and the global hooks to those windows before the other
 * services are wired. After the event loop returns, the services are torn down, and DestroyWindows
 * resets the global hooks before it deletes the windows, because those hooks reach the device link
 * through references captured in lambdas.
 */
#include "app/program.h"

#include "app/handlerwiring.h"
#include "app/linkactions.h"
#include "app/elementidentity.h"
#include "app/elementwiring.h"
#include "app/operatorcommands.h"
#include "app/recipes.h"
#include "app/recordtrace.h"
#include "app/remotecontrol.h"
#include "app/replaymode.h"
#include "app/resultswiring.h"
#include "app/setupnotices.h"
#include "app/stationarchive.h"
#include "app/safetyguard.h"
#include "app/scannerline.h"
#include "app/seriesend.h"
#include "app/termination.h"
#include "app/testparameters.h"
#include "chart/chartfigures.h"
#include "chart/chartreference.h"
#include "chart/curvechart.h"
#include "chart/tfoxyt.h"
#include "core/curvewindow.h"
#include "core/hooks.h"
#include "core/publication.h"
#include "core/sharedstate.h"
#include "dialogs/busyanimation.h"
#include "dialogs/dlgapi.h"
#include "dialogs/hintduration.h"
#include "dialogs/modalfront.h"
#include "dialogs/msgapi.h"
#include "dialogs/msgwindow.h"
#include "dialogs/translate.h"
#include "dialogs/tzrtranslator.h"
#include "dialogs/windowtexts.h"
#include "formats/compensationnote.h"
#include "links/devicelink.h"
#include "links/guardlink.h"
#include "links/panellink.h"
#include "links/tfobedienpanel.h"
#include "links/tfomessgeraet.h"
#include "links/trafficlog.h"
#include "paramedit/editini.h"
#include "results/resultswindow.h"
#include "results/resultswriter.h"
#include "runtime/crashlog.h"
#include "runtime/environment.h"
#include "runtime/logfile.h"
#include "runtime/startup.h"
#include "runtime/strings.h"
#include "scope/acquisition.h"
#include "scope/libtiepie.h"
#include "scope/scopesettings.h"
#include "scope/scopesetup.h"
#include "scope/tfoadc.h"
#include "series/seriesprinter.h"
#include "series/seriesnotes.h"
#include "series/seriesstorage.h"
#include "settings/figuresettings.h"
#include "settings/programsettings.h"
#include "settings/referencesettings.h"
#include "settings/tfovrtsetup.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QStyle>
#include <QTimer>

namespace app
{

// Runs after the runtime start-up and before any window exists. The message module and busy form
// come first, then the program, reference and figure settings. The process flags are then set with
// release ordering: not ending, scope set-up changed, AC mode off.
void PrepareProcess()
{
    dialogs::InstallRuntimeHooks();
    dialogs::MsgModuleStart();
    dialogs::CreateBusyForm();
    runtime::ProgramEnding.store(false, std::memory_order_release);
    settings::LoadProgramSettings();
    settings::LoadReferenceSettings();
    settings::LoadFigureSettings();
    settings::EnsureFigureCatalogues();
    // Read only after LoadProgramSettings, so the display time is the one from the loaded program
    // settings.
    dialogs::SetMsgDisplayTime(settings::programSettings().FehlerAnzeigezeitMs);
    links::TakeTrafficTimeReference();
    core::ScopeSetupChanged.store(true, std::memory_order_release);
    core::AcMode.store(false, std::memory_order_release);
}

// Takes a copy of the problem list of the figure settings as they are now loaded and shows every
// entry in one staying error, each on its own line under a translated heading. It is called after
// each load of the figure settings: at window creation and after the program INI has been edited.
void ReportFigureSettingProblems()
{
    // One message; the INI's texts are left as they are.
    const QStringList problems = settings::figureSettings().problems;
    // No problems means no message at all, not an empty one.
    if (problems.isEmpty()) return;
    dialogs::MsgError(
        dialogs::Translate(QStringLiteral("Einstellungen der Kennwerte nicht lesbar:")) +
            QStringLiteral("<BR>") + problems.join(QStringLiteral("<BR>")),
        true);
}

// Installed in RunProgram as the runtime's language hook. It works from the environment's resource
// folder: first the language files, then the language window made from that folder, and only then
// the language selected by lcid.
void InstallLanguage(int lcid)
{
    const QString folder = runtime::env().Resourcepath;
    dialogs::InstallShippedLanguageFiles(folder);
    dialogs::CreateLanguageWindow(folder);
    dialogs::SetLanguage(lcid);
}

// Gives the settings dialog callbacks as its only path to the chart and the scope sample rates.
// The chart lambdas hold the raw chart pointer, and DestroyWindows deletes the dialog before the
// main window that carries the chart.
void WireSettingsDialog(settings::TFoVRTSetup *setup, chart::CurveChart *chart)
{
    settings::SetupHooks h;
    h.applyChartSettings = [chart] {
        // The chart keeps its own copy of the two switches the main window read at creation.
        const settings::ProgramSettings &ps = settings::programSettings();
        chart->setUsefastpen(ps.Usefastpen);
        chart->setSchussbild(ps.Schussbild);
        chart->ApplyChartSettings();
    };
    h.saveChartSettings = [chart] { chart->SaveChartSettings(); };
    h.figureSettingsChanged = [chart] { chart->figures()->applySettings(); };
    // Each rate is read from its atomic on every call, so the dialog always shows the current
    // values.
    h.sampleRateDC = [] { return scope::scopeSettings().SamplefreqDC.load(); };
    h.sampleRateAC = [] { return scope::scopeSettings().SamplefreqAC.load(); };
    // The two rates are stored one after the other, not as one unit, so a reader in between may
    // see a new DC rate with the old AC rate.
    h.setSampleRates = [](double dc, double ac) {
        scope::scopeSettings().SamplefreqDC = dc;
        scope::scopeSettings().SamplefreqAC = ac;
    };
    h.dataPath = [] { return runtime::env().Datapath; };
    setup->setHooks(std::move(h));
}

// The five global hooks are reset first. After that no caller can reach the device link or the
// message window while they are deleted. The windows go next, the main window last. The message
// window and the four objects owned by the main window are not deleted here.
void DestroyWindows(ProgramWindows &w)
{
    core::hooks::sendCommand().reset();
    core::hooks::sendRampStep().reset();
    core::hooks::logTraffic().reset();
    core::hooks::msgError().reset();
    core::hooks::scopeLog().reset();
    delete w.adc;
    delete w.xyt;
    delete w.setup;
    delete w.bedienpanel;
    delete w.messgeraet;
    delete w.main;
    // Every pointer becomes null again, so a second call deletes no window twice.
    w = ProgramWindows{};
    dialogs::DestroyLanguageWindow();
}

// The main window takes the spine hooks, and the chart gets the XYT view before the settings
// dialog is wired to it. The instrument hooks that are still empty then capture the device and
// panel links by reference, so those links must live as long as the main window's hooks. Storage,
// printer, commands and identity are all created with the main window as their parent.
ProgramWindows CreateWindows(SpineHooks hooks)
{
    ProgramWindows w;
    w.main = new TFoVRT900(std::move(hooks));
    w.messgeraet = new links::TFoMessgeraet;
    w.bedienpanel = new links::TFoBedienpanel;
    w.msg = dialogs::CreateMsgWindow();
    w.setup = new settings::TFoVRTSetup;
    w.xyt = new chart::TFoXYT;
    w.adc = new scope::TFoADC;
    w.main->xyChart->setXytView(w.xyt);
    dialogs::KeepText(w.main); // its caption is the product and build
    WireSettingsDialog(w.setup, w.main->xyChart);

    links::DeviceLink &dev = w.messgeraet->link();
    links::PanelLink &panel = w.bedienpanel->link();
    // Hooks the caller gave (tests) are kept; the rest reach the instruments.
    SpineHooks &h = w.main->hooks();
    // Assigns fn only when the slot is empty, so a hook the caller set, for instance through
    // FillReplayHooks, is never overwritten.
    auto fill = [](auto &slot, auto fn) {
        if (!slot) slot = fn;
    };
    fill(h.openDevicePort, [&dev] { dev.OpenDevicePort(); });
    fill(h.closeDevicePort, [&dev] { dev.CloseDevicePort(); });
    fill(h.openPanelPort, [&panel] { panel.OpenPanelPort(); });
    fill(h.closePanelPort, [&panel] { panel.ClosePanelPort(); });
    fill(h.initScope, [] { scope::Acquisition::initScope(); });
    fill(h.createAcquisition, [] { scope::Acquisition::createAndStart(); });
    fill(h.acquisitionExists, [] { return scope::Acquisition::exists(); });
    fill(h.cancelAcquisitionPause, [] { scope::Acquisition::cancelPause(); });
    fill(h.endAcquisition, [] { scope::Acquisition::terminateAndWait(); });
    // Any send result other than WriteFailed counts as success for the shutdown sequence.
    fill(h.shutdownCommand, [&dev](const QString &c) {
        return dev.SendCommand(c) != links::DeviceLink::SendResult::WriteFailed;
    });
    // Storing and printing a series; the title is shared by both.
    series::StorageFields fields{w.main->Testpfad, w.main->Testheader, w.main->LfdNr,
                                w.main->TopPanel};
    // Parented to the main window, so it is deleted along with it, after the chart it was given.
    w.storage = new series::SeriesStorage(w.main->xyChart, fields, w.main);
    w.storage->setAskBeforeOverwrite(w.main->mainSettings().FragenBeimUeberschreiben);
    // The reference verdict, the figures and the capacitance note beside every stored series.
    series::AddSeriesNotes(*w.storage, *w.main->xyChart);
    chart::ChartFigures *figures = w.main->xyChart->figures();
    w.printer = new series::SeriesPrinter(w.main->xyChart, w.main->TopPanel, &w.storage->testTitle(),
                                         w.main);
    // The folder action appears as a trailing icon inside the test path field. Qt drops the
    // connection if the storage is deleted first.
    QAction *chooseFolder = w.main->Testpfad->addAction(
        QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    QObject::connect(chooseFolder, &QAction::triggered, w.storage,
                     &series::SeriesStorage::chooseDataFolder);
    // The storage and printer pointers are captured by value, so these actions stay valid as long
    // as the main window that owns both.
    OperatorActions actions;
    actions.language = [] { dialogs::ChooseLanguage(); };
    actions.store = [s = w.storage] { s->SpeichernbtnClick(); };
    actions.print = [p = w.printer] { p->PrintBtnClick(); };
    // The record length is read from its atomic each time and widened to qint64.
    actions.recordLength = [] { return qint64(scope::scopeSettings().RecordLength.load()); };
    actions.results = [chart = w.main->xyChart] { emit chart->resultsRequested(); };
    // After the INI editor returns, the figure settings are reloaded, applied to the chart and
    // checked, so an unreadable entry is reported at once.
    actions.editProgramIni = [figures] {
        paramedit::EditProgramIni();
        // The figures' settings may have been changed there: taken at once.
        settings::LoadFigureSettings();
        figures->applySettings();
        ReportFigureSettingProblems();
    };
    w.commands = new OperatorCommands(w.main, w.main->xyChart, w.xyt, w.messgeraet, w.bedienpanel,
                                      w.adc, w.setup, actions);
    w.identity = new ElementIdentity(w.commands, w.main);
    // The reference of the last session; its message needs the message window.
    w.main->xyChart->reference()->restoreFromSettings();
    // Reports the problems of the figure settings loaded in PrepareProcess, now that the message
    // window exists.
    ReportFigureSettingProblems();
    return w;
}

// Must run after CreateWindows. It points the three command hooks at the device link and gives the
// link its decoder context. It also routes decoded answers and panel messages into the test
// parameters, sends port faults to SetupNotices, and sets the message hook and the publish wakeup.
// DestroyWindows resets the hooks set here.
void WireServices(const ProgramWindows &w)
{
    links::DeviceLink &dev = w.messgeraet->link();
    // The send result is dropped here; only the shutdown hook looks at it.
    core::hooks::sendCommand().set([&dev](const QString &c) { dev.SendCommand(c); });
    core::hooks::sendRampStep().set([&dev](const QString &c) { dev.SendRampStep(c); });
    core::hooks::logTraffic().set([&dev](const QString &t) { dev.traffic().LogTraffic(t); });
    // The decoder context is filled once, here, with the build info and the first ErrorCodeCount
    // error texts of the program settings.
    links::DecoderContext ctx;
    ctx.buildinfo = runtime::env().Buildinfo;
    for (int i = 0; i < settings::ErrorCodeCount; ++i)
        ctx.errorTexts[i] = settings::programSettings().ErrorTexts[i];
    dev.setDecoderContext(ctx);

    TFoVRT900 *main = w.main;
    OperatorCommands *commands = w.commands;
    QObject::connect(&dev, &links::DeviceLink::answerDecoded, main,
                     [main, commands](const links::DeviceAnswer &a) {
                         // An answer that arrives before the test parameters exist is dropped
                         // without effect; panel messages are treated the same way below.
                         if (!main->params()) return;
                         // The targets are built anew for each answer, so nothing of one answer's
                         // callbacks is kept for the next.
                         AnswerTargets t;
                         t.programActive = [] {
                             return QGuiApplication::applicationState() == Qt::ApplicationActive;
                         };
                         t.setHint = [commands](const QString &h) { commands->setTrayHint(h); };
                         t.showError = [](const QString &text) { dialogs::MsgError(text); };
                         t.logError = [](const QString &text) {
                             runtime::LogWrite(QStringLiteral("ErrInfo"), text);
                         };
                         t.unitError = [commands](const QString &text) {
                             commands->seriesEnd()->unitError(text);
                         };
                         t.hideMessage = [] {
                             // The unit's state report ends a message that goes by itself
                             // (its own error), never one that stays: the library's failure
                             // and the set-up faults stay until clicked or replaced.
                             dialogs::TFoMsg *m = dialogs::MsgWindow();
                             if (m && m->isVisible() && m->hasStaying()) return;
                             // Reached when no message window exists, when it is hidden, or when
                             // its message does not stay.
                             dialogs::MsgHide();
                         };
                         ApplyDeviceAnswer(a, *main->params(), t);
                     });
    QObject::connect(&w.bedienpanel->link(), &links::PanelLink::panelMessage, main,
                     [main, commands](const links::PanelMessage &m) {
                         if (!main->params()) return;
                         PanelKeys keys;
                         keys.startStopSeries = [commands] { commands->StartStopSeries(); };
                         // After the line's read: a store keeps the event loop going for
                         // seconds, and the line must be read meanwhile.
                         keys.fKeyAction = [commands] {
                             // A zero-delay single shot with commands as its context runs
                             // FKeyAction from the event loop after this handler has returned. It
                             // does not run at all if commands is deleted first.
                             QTimer::singleShot(0, commands,
                                                [commands] { commands->FKeyAction(); });
                         };
                         // Checked before the message is applied, so a refused message changes
                         // nothing.
                         if (RefusedWhileRemote(m)) return;
                         ApplyPanelMessage(m, *main->params(), keys);
                     });

    // Faults of the set-up (ports, a silent unit) reach the operator once per cause.
    auto *notices = new SetupNotices(main);
    QObject::connect(
        &dev, &links::DeviceLink::portFault, notices,
        [notices](const links::PortFault &f) { notices->portFault(StationLine::Device, f); });
    // Only an opening is reported; a closing port emits nothing to the notices.
    QObject::connect(&dev, &links::DeviceLink::portOpenChanged, notices, [notices](bool open) {
        if (open) notices->portOpened(StationLine::Device);
    });
    QObject::connect(&dev, &links::DeviceLink::unitAnswering, notices,
                     &SetupNotices::unitAnswering);
    links::PanelLink &panel = w.bedienpanel->link();
    QObject::connect(
        &panel, &links::PanelLink::portFault, notices,
        [notices](const links::PortFault &f) { notices->portFault(StationLine::Panel, f); });
    QObject::connect(&panel, &links::PanelLink::portOpenChanged, notices, [notices](bool open) {
        if (open) notices->portOpened(StationLine::Panel);
    });

    core::hooks::msgError().set(
        [](const QString &text, bool stay) { dialogs::MsgError(text, stay); });
    scope::InstallScopeLog();
    // The acquisition thread wakes the UI thread's run loop after it has published a set.
    QAbstractEventDispatcher *ui = QAbstractEventDispatcher::instance(qApp->thread());
    core::setPublishWakeup([ui] {
        if (ui) ui->wakeUp();
    });
    // Assigned directly rather than through fill, so it replaces any stop hook the caller passed.
    w.main->hooks().stopMessageTimer = [] {
        if (dialogs::TFoMsg *m = dialogs::MsgWindow()) m->timer().stop();
    };
}

// Returns 1 when the runtime start-up fails, before any window exists. The window and service
// set-up runs in a fixed order before the event loop starts, and the teardown after the loop ends
// the remote control, trace, archive and results before the windows.
int RunProgram(int argc, char **argv, const std::function<void()> &applicationMade)
{
    QApplication app(argc, argv);
    if (applicationMade) applicationMade();
    QApplication::setApplicationName(QStringLiteral("VRT 900"));
    // Closing the last window does not end the loop; only shutdownFinished, connected below, quits
    // it.
    QApplication::setQuitOnLastWindowClosed(false);

    // Notices of the start-up (an update file that cannot be removed) reach the operator.
    dialogs::InstallRuntimeHooks();
    dialogs::InstallModalFront();
    runtime::StartupOptions opts;
    opts.programFilePath = QCoreApplication::applicationFilePath();
    opts.arguments = QCoreApplication::arguments().mid(1);
    opts.workingDir = QDir::currentPath();
    // Set before Startup, so the start-up can install the language through it.
    runtime::SetLanguageHook(InstallLanguage);
    if (!runtime::Startup(opts)) {
        // Only the log is closed here, because nothing else has been made yet.
        runtime::CloseLog();
        return 1;
    }
    dialogs::SetHintDuration(runtime::env().Hintdauer);
    PrepareProcess();
    scope::LoadLibTiePie();

    // Declared before the windows: the device link tells it of the port's closing to the end.
    // A replay holds no port, so it has nothing for a guard to watch.
    const bool replaying = ReplayActive();
    // Lives on this stack frame across the event loop; guard.bye() runs only after the loop has
    // returned.
    links::GuardLink guard;
    if (!replaying) StartSafetyGuard(guard);
    SpineHooks hooks;
    if (replaying) FillReplayHooks(hooks);
    // The hooks are moved into the main window, which keeps them from then on.
    ProgramWindows w = CreateWindows(std::move(hooks));
    WireServices(w);
    WireElementIdentity(w);
    RecipeService *recipes = WireRecipes(w);
    ResultsService results = WireResults(w);
    // A replay is no station to drive.
    std::unique_ptr<RemoteControl> remoteControl;
    if (!replaying) remoteControl = std::make_unique<RemoteControl>(w);
    // The selector holds the raw recipe service pointer. The remote control is reset before
    // DestroyWindows deletes the main window that owns the service.
    if (remoteControl)
        remoteControl->setRecipeSelector(
            [recipes](const QString &partNumber) { return recipes->selectRecipe(partNumber); });
    WireHandler(w);
    if (!replaying) WireSerialScanner(w);
    // Before the acquisition thread exists (it starts at the first activation).
    auto archive = std::make_unique<StationArchive>(w.storage, w.commands);
    auto trace = std::make_unique<RecordTrace>(
        w.main->xyChart, w.xyt, RecordTrace::Sources{archive->writer(), ReplayFile()},
        [c = w.commands] { c->showXyt(); });
    WireReplayMenu(w);
    if (replaying) {
        WireReplay(w);
    } else {
        WireSafetyGuard(guard, w.messgeraet->link());
        ArmExitStop(w.main, &w.messgeraet->link(), &guard);
    }
    runtime::InstallCrashLog();
    QTimer crashLogRefresh;
    QObject::connect(&crashLogRefresh, &QTimer::timeout, [] { runtime::RefreshCrashLog(); });
    // Every 5000 ms the crash log is refreshed, so a new day's log file is picked up within five
    // seconds.
    crashLogRefresh.start(5000); // a new day's log file is taken within seconds
    // Queued, so quit takes effect only after the slot that emitted shutdownFinished has returned.
    QObject::connect(w.main, &TFoVRT900::shutdownFinished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // A termination signal goes the same way as the close button, through CloseBtnClick.
    RouteTerminationSignals([main = w.main] { main->CloseBtnClick(); });
    w.main->show();
    w.main->activateWindow();
    w.main->TakeFirstActivationWhenIdle();
    const int rc = app.exec();
    // The shutdown sequence has run.
    if (!replaying) {
        DisarmExitStop();
        guard.bye();
    }
    // The teardown order matters here: the remote control first, then the trace, then the archive.
    remoteControl.reset(); // its server thread ends before the windows go
    trace.reset();
    archive.reset(); // the acquisition thread has ended
    // Ends the writer thread; rows the database has not taken stay queued for the next start.
    results = ResultsService{};

    DestroyWindows(w);
    dialogs::DestroyBusyForm();
    runtime::Shutdown();
    scope::UnloadLibTiePie();
    runtime::CloseLog();
    // No instrument behind the library ended the program: a failure for whoever started it.
    return rc == 0 && scope::InstrumentMissing() ? 1 : rc;
}

} // namespace app
