#pragma once
// What the operator does on the main window: keys, buttons, check boxes, pop-up menus, the
// clipboard viewer, the tray icon and the status line. The operator panel calls
// StartStopSeries and FKeyAction from here too.
#include "production/startgate.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

class QMenu;
class QPlainTextEdit;
class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace chart
{
class CurveChart;
class TFoXYT;
} // namespace chart
namespace dialogs
{
class ToolWindow;
}

namespace app
{

class SeriesEndNote;
class TFoVRT900;

// Actions whose windows come with later work; empty ones do nothing.
struct OperatorActions {
    std::function<void()> store;          // Speichernbtn
    std::function<void()> print;          // PrintBtn
    std::function<void()> editProgramIni; // F1
    std::function<void()> language;       // "Sprache"
    std::function<qint64()> recordLength; // for the status line
    std::function<void()> results;        // "Ergebnisse…", key E
};

class OperatorCommands : public QObject
{
    Q_OBJECT
public:
    OperatorCommands(TFoVRT900 *main, chart::CurveChart *chart, chart::TFoXYT *xyt,
                     dialogs::ToolWindow *messgeraet, dialogs::ToolWindow *bedienpanel,
                     dialogs::ToolWindow *adc, QWidget *setup, OperatorActions actions = {});

    // Stops the running series (always, whoever asks), or starts one when the start gate
    // allows it. A refused start is said once — in the message window for a person, in the log
    // for every source — and its reason returned (empty: started or stopped).
    QString StartStopSeries(production::StartSource source = production::StartSource::Key);
    // What a part of the station adds to the start decision (ID, recipe, interlock, remote).
    // Called on the UI thread at every start request, in the order added.
    void addStartCondition(std::function<void(production::StartConditions &)> fill);
    // While `refused` returns true (having said why), the operator's ways to change the test
    // settings stay shut: the settings dialog, F1, F3, K and the compensation box.
    void setSettingsLock(std::function<bool()> refused) { settingsLock_ = std::move(refused); }
    bool settingsLocked() const { return settingsLock_ && settingsLock_(); }
    void FKeyAction();
    void xytBtnClick();
    // Shows the X-Y-T view on top with what it holds, the main window behind it and focused.
    void showXyt();
    void StatusTimerTimer();

    QPlainTextEdit *clipboardViewer() const { return ClipboardViewer; }
    QMenu *clipboardPopup() const { return Clipboardpopup; }
    int printChoice() const { return printChoice_; }
    // How the last series ended, shown until the next start.
    SeriesEndNote *seriesEnd() const { return seriesEnd_; }

    // The tray icon's hint: the product, then the build or the unit's error text.
    void setTrayHint(const QString &hint);
    QString trayHint() const;

    // Handles a key of the main window; true if it was taken as a command.
    bool handleKey(int key, Qt::KeyboardModifiers mods);

    void CheckKennlinieanzeigenClick(bool checked);

signals:
    // The start gate let a series go ahead; emitted before the unit is told to start.
    void seriesStarting(production::StartSource source);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void toggleWindow(dialogs::ToolWindow *w);
    void bringMainBehind(QWidget *shown);
    void KompensationClick(bool checked);
    void appendToClipboard(const QString &text);
    void buildClipboardViewer();
    void buildTrayIcon();

    TFoVRT900 *main_;
    chart::CurveChart *chart_;
    chart::TFoXYT *xyt_;
    dialogs::ToolWindow *messgeraet_, *bedienpanel_, *adc_;
    QWidget *setup_;
    OperatorActions actions_;
    QPlainTextEdit *ClipboardViewer = nullptr;
    QMenu *Clipboardpopup = nullptr;
    QSystemTrayIcon *TrayIcon = nullptr;
    QTimer *trayAnimation_ = nullptr;
    std::vector<std::function<void(production::StartConditions &)>> startConditions_;
    std::function<bool()> settingsLock_;
    int printChoice_ = 0;
    SeriesEndNote *seriesEnd_ = nullptr;
};

} // namespace app
