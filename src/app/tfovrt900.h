#pragma once
// The main window: parameters, curve display and the operator's commands. It also owns the
// program's run loop, the start-up sequence that connects the instruments and the shutdown.
#include "core/screenreduction.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace chart {
class CurveChart;
class VerdictDisplay;
class FigureReadout;
}
namespace dialogs {
class Lamp;
}

namespace app {

class Einstellungen;
class TestParameters;

// What the spine drives in the parts that own the instruments and the chart. The wiring in
// program.cpp fills these in; a missing one is skipped (no oscilloscope, tests).
struct SpineHooks {
    std::function<void()> initScope;             // first activation
    std::function<void()> createAcquisition;     // start-up sequence, with ScopeReady
    std::function<bool()> acquisitionExists;     // thread-ending loop
    std::function<void()> cancelAcquisitionPause;
    std::function<void()> endAcquisition;        // terminate request, wait for the end, free
    std::function<void()> openDevicePort, closeDevicePort, openPanelPort, closePanelPort;
    // The shutdown's commands; false (not written) skips the rest of the unit's stop.
    std::function<bool(const QString &)> shutdownCommand;
    std::function<void()> statusTick;
    std::function<void()> stopMessageTimer;
    // What the start message enters; empty: RunLoop. Tests of single commands, which run
    // their own event loop, put a no-op here.
    std::function<void()> runLoop;
};

// Settings of section Programm read at creation.
struct MainWindowSettings {
    bool Usefastpen = true;
    bool Schussbild = true;
    bool MausbeimMessen = true;
    bool Excelautomatisch = false;
    int FTastenbelegung = 4;
    bool ZeigeADCStatus = false;
    bool FragenBeimUeberschreiben = true;
};

// At the end of a series with compensation: one log line with the range of the estimated
// capacitance over the series' curve points.
void LogCompensationSummary();

class TFoVRT900 : public QWidget
{
    Q_OBJECT
public:
    static constexpr QEvent::Type StartMessage = QEvent::Type(QEvent::User + 1); // 1025
    static constexpr int FirstActivationDeadlineMs = 500;
    static constexpr int TestpfadMinWidth = 60;   // folder field, with its folder button
    static constexpr int TestheaderMinWidth = 40; // test title field

    explicit TFoVRT900(SpineHooks hooks = {}, QWidget *parent = nullptr);
    ~TFoVRT900() override;

    TestParameters *params() const { return params_; }
    Einstellungen *einstellungen() const { return panel_; }
    const MainWindowSettings &mainSettings() const { return settings_; }
    SpineHooks &hooks() { return hooks_; }

    // State the tests and the status line look at.
    bool runLoopEntered() const { return runLoopEntered_; }
    bool firstActivationDone() const { return firstActivationDone_; }
    bool shutdownStarted() const { return shutdownStarted_; }
    int threadEndingPasses() const { return threadEndingPasses_; }
    QString testpfad() const { return Testpfad->text(); }
    QString testheader() const { return Testheader->text(); }
    int lfdNr() const { return LfdNr->value(); }
    QTimer &statusTimer() { return StatusTimer; }
    QTimer &startupTimer() { return Startuptimer; }

    void RunLoop();
    // After the first show: where the window manager delays or refuses the activation, the
    // first one is taken as done once the event loop has gone idle (or after a deadline).
    void TakeFirstActivationWhenIdle();
    void StartupSequence();
    void ShutdownSequence();
    void CloseBtnClick();

    // The window lamps and the key handling need the three input fields' focus.
    QFrame *TopPanel = nullptr;
    dialogs::Lamp *aktivlabel = nullptr;
    QLabel *StromMax = nullptr, *SpannungMax = nullptr;
    chart::VerdictDisplay *Referenzurteil = nullptr; // the overall verdict of the series
    QLabel *Serienende = nullptr; // how the last series ended (SeriesEndNote), hidden while none;
                                  // at the foot of the parameter panel
    chart::FigureReadout *Kennwerte = nullptr;       // the element figures beside it
    QCheckBox *CheckKennlinieanzeigen = nullptr, *useCursor = nullptr;
    // Looping compensation: the switch and the newest record's estimated capacitance.
    QCheckBox *Kompensation = nullptr;
    QLabel *KompensationC = nullptr;
    QLineEdit *Testpfad = nullptr, *Testheader = nullptr;
    QSpinBox *LfdNr = nullptr;
    QPushButton *xytBtn = nullptr, *Speichernbtn = nullptr, *PrintBtn = nullptr,
                *CloseBtn = nullptr;
    chart::CurveChart *xyChart = nullptr;

signals:
    void runLoopStarted();
    void shutdownFinished();

protected:
    void customEvent(QEvent *e) override;
    void changeEvent(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void buildTopPanel();
    void readSettings();
    void firstActivation();
    void applyProcessPriority();
    void endAcquisitionThread();

    SpineHooks hooks_;
    MainWindowSettings settings_;
    // Reduces each published record to the charts' pixel columns, then wakes the run loop;
    // from the buffers' allocation until the acquisition thread has ended.
    std::unique_ptr<core::ScreenReducer> reducer_;
    TestParameters *params_ = nullptr;
    Einstellungen *panel_ = nullptr;
    QTimer Startuptimer;
    QTimer StatusTimer;
    QTimer firstActivationDeadline_;
    QString storageStem_;
    bool firstActivationPending_ = true;
    bool firstActivationDone_ = false;
    bool startMessageWaiting_ = false;
    bool startupRunning_ = false;
    bool runLoopEntered_ = false;
    bool firstActivationArmed_ = false;
    bool shutdownStarted_ = false;
    bool shutdownDone_ = false;
    int threadEndingPasses_ = 0;
};

} // namespace app
