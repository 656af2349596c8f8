/*
 * Turns what the operator does on the main window into commands. The constructor installs one
 * application-wide event filter, wires the buttons, check boxes and chart signals, and builds the
 * clipboard viewer, its pop-up menu and the tray icon. eventFilter hands key presses to handleKey,
 * marks the three text fields' editing in core::Editing, and routes panel clicks and label
 * double-clicks. StartStopSeries either stops the running series or asks every added start
 * condition and the start gate before clearing the views and telling the unit to start. Each
 * status timer tick builds a status line from counters the acquisition side fills in core's shared
 * atomics.
 */
#include "app/operatorcommands.h"
#include "app/replaymode.h"
#include "app/seriesend.h"

#include "app/statusline.h"
#include "app/testparameters.h"
#include "app/tfovrt900.h"
#include "chart/chartfigures.h"
#include "chart/curvechart.h"
#include "chart/tfoxyt.h"
#include "core/hooks.h"
#include "core/publication.h"
#include "core/samples.h"
#include "core/sharedstate.h"
#include "dialogs/msgapi.h"
#include "dialogs/toolwindow.h"
#include "dialogs/translate.h"
#include "runtime/environment.h"
#include "runtime/logfile.h"
#include "runtime/programini.h"
#include "settings/programsettings.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QTimer>

namespace app
{

namespace
{

// "Druckauswahl" of the INI: 1 "aktuelles Bild", 2 "Kennlinie"; anything else is said in the
// log and the station prints the current picture.
int storedPrintChoice()
{
    // Read from section "Programm". An empty value is taken as "not set yet" and gives the current
    // picture without a log line.
    const QString stored = runtime::ParamReadString(QStringLiteral("Programm"),
                                                    QStringLiteral("Druckauswahl"), QString());
    if (stored.isEmpty()) return chart::CurveChart::PrintCurrentPicture;
    bool ok = false;
    // Surrounding spaces are trimmed, so " 2 " still counts as 2. For example, "2" returns
    // PrintCharacteristic, while "3" or "abc" is logged and falls through to the current picture.
    const int choice = stored.trimmed().toInt(&ok);
    if (ok && (choice == chart::CurveChart::PrintCurrentPicture ||
               choice == chart::CurveChart::PrintCharacteristic))
        return choice;
    runtime::LogWrite(QStringLiteral("ErrInfo"),
                      dialogs::Translate(QStringLiteral("Druckauswahl=%1 in der INI ist weder 1 "
                                                        "(aktuelles Bild) noch 2 (Kennlinie); "
                                                        "gedruckt wird das aktuelle Bild"))
                          .arg(stored));
    return chart::CurveChart::PrintCurrentPicture;
}

// Draws a 16×16 round icon marked "V": bright red when lit, dark red otherwise. The tray animation
// alternates the two.
QIcon trayPicture(bool lit)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(lit ? QColor(255, 0, 0) : QColor(128, 0, 0));
    p.setPen(Qt::black);
    p.drawEllipse(1, 1, 14, 14);
    p.setPen(Qt::white);
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("V"));
    return QIcon(pm);
}
} // namespace

OperatorCommands::OperatorCommands(TFoVRT900 *main, chart::CurveChart *chart, chart::TFoXYT *xyt,
                                   dialogs::ToolWindow *messgeraet,
                                   dialogs::ToolWindow *bedienpanel, dialogs::ToolWindow *adc,
                                   QWidget *setup, OperatorActions actions)
    : QObject(main), main_(main), chart_(chart), xyt_(xyt), messgeraet_(messgeraet),
      bedienpanel_(bedienpanel), adc_(adc), setup_(setup), actions_(std::move(actions))
{
    // The main window sees every key before its focused control. The application filter sees
    // every event of every widget, so no widget gets a filter of its own: that would deliver
    // its clicks twice.
    qApp->installEventFilter(this);

    // The buttons only forward to the optional actions; an empty action makes the click do
    // nothing.
    connect(main_->xytBtn, &QPushButton::clicked, this, &OperatorCommands::xytBtnClick);
    connect(main_->Speichernbtn, &QPushButton::clicked, this, [this] {
        if (actions_.store) actions_.store();
    });
    connect(main_->PrintBtn, &QPushButton::clicked, this, [this] {
        if (actions_.print) actions_.print();
    });
    connect(main_->CheckKennlinieanzeigen, &QCheckBox::clicked, this,
            &OperatorCommands::CheckKennlinieanzeigenClick);
    connect(main_->Kompensation, &QCheckBox::clicked, this, &OperatorCommands::KompensationClick);
    // Everything tied to the chart is wired only when a chart exists. Without one, printChoice_
    // keeps its initial 0 and the series-end note gets no figures.
    if (chart_) {
        connect(main_->useCursor, &QCheckBox::toggled, chart_, &chart::CurveChart::useCursorClick);
        connect(chart_, &chart::CurveChart::topPanelFocusRequested, main_,
                [this] { main_->TopPanel->setFocus(); });
        connect(chart_, &chart::CurveChart::setupRequested, this, [this] {
            // The dialog opens only when a setup widget was given and the settings lock does not
            // refuse.
            if (setup_ && !settingsLocked()) {
                // The operator works in the dialog next: it takes the keyboard (Escape closes it).
                setup_->show();
                setup_->raise();
                setup_->activateWindow();
            }
        });
        // The language action runs first, so the three series titles are translated into the
        // language it just chose.
        connect(chart_, &chart::CurveChart::spracheRequested, this, [this] {
            if (actions_.language) actions_.language();
            chart_->setSeriesTitle(core::ChartSeries::XY, dialogs::Translate(QStringLiteral("XY")));
            chart_->setSeriesTitle(core::ChartSeries::Grenzen,
                                   dialogs::Translate(QStringLiteral("Grenzen")));
            chart_->setSeriesTitle(core::ChartSeries::Kennlinie,
                                   dialogs::Translate(QStringLiteral("Kennlinie")));
        });
        // The print choice is the station's: kept in the INI, "aktuelles Bild" at first.
        connect(chart_, &chart::CurveChart::printChoiceChanged, this, [this](int choice) {
            printChoice_ = choice;
            // PrintNone is never written, so the INI keeps the last real choice.
            if (choice != chart::CurveChart::PrintNone)
                runtime::ParamWriteInteger(QStringLiteral("Programm"),
                                           QStringLiteral("Druckauswahl"), choice);
        });
        chart_->setPrintChoice(storedPrintChoice());
        // Read back from the chart, so printChoice_ matches what the chart holds.
        printChoice_ = chart_->printChoice();
        // The characteristic curve starts visible exactly when its check box is checked.
        chart_->setSeriesVisible(core::ChartSeries::Kennlinie,
                                 main_->CheckKennlinieanzeigen->isChecked());
    }
    seriesEnd_ = new SeriesEndNote(main_->Serienende, chart_ ? chart_->figures() : nullptr, this);
    // Both slots run on the same timeout, in connection order: the status line first, then the
    // series-end note.
    connect(&main_->statusTimer(), &QTimer::timeout, this, &OperatorCommands::StatusTimerTimer);
    connect(&main_->statusTimer(), &QTimer::timeout, seriesEnd_, &SeriesEndNote::follow);

    buildClipboardViewer();
    buildTrayIcon();
}

void OperatorCommands::buildClipboardViewer()
{
    // A child of the main window at a fixed place, hidden until the pop-up menu's first entry
    // toggles it.
    ClipboardViewer = new QPlainTextEdit(main_);
    ClipboardViewer->setObjectName(QStringLiteral("ClipboardViewer"));
    ClipboardViewer->setReadOnly(true);
    ClipboardViewer->setFont(QFont(QStringLiteral("Courier"), 9));
    ClipboardViewer->setGeometry(10, 45, 241, 211);
    ClipboardViewer->hide();
    // Refreshed on every clipboard change and once now, so the viewer shows the clipboard's text
    // from the start.
    auto refresh = [this] { ClipboardViewer->setPlainText(QGuiApplication::clipboard()->text()); };
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, ClipboardViewer, refresh);
    refresh();

    Clipboardpopup = new QMenu(main_);
    Clipboardpopup->setObjectName(QStringLiteral("Clipboardpopup"));
    Clipboardpopup->addAction(dialogs::Translate(QStringLiteral("Zwischenablege zeigen")), this,
                              [this] {
                                  ClipboardViewer->setVisible(!ClipboardViewer->isVisible());
                                  if (ClipboardViewer->isVisible()) ClipboardViewer->raise();
                              });
    Clipboardpopup->addAction(dialogs::Translate(QStringLiteral("Zwischenablage löschen")), this,
                              [] { QGuiApplication::clipboard()->clear(); });
    // The same pop-up menu serves the two maximum labels and the viewer itself.
    for (QWidget *w :
         {static_cast<QWidget *>(main_->StromMax), static_cast<QWidget *>(main_->SpannungMax),
          static_cast<QWidget *>(ClipboardViewer)}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint &pos) { Clipboardpopup->popup(w->mapToGlobal(pos)); });
    }
}

void OperatorCommands::buildTrayIcon()
{
    TrayIcon = new QSystemTrayIcon(trayPicture(true), this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    // setTrayHint later appends the hint below this product text.
    TrayIcon->setToolTip(runtime::env().Produkinfo);
    // Activating the tray icon brings the main window back maximized and in front.
    connect(TrayIcon, &QSystemTrayIcon::activated, main_, [this] {
        main_->showMaximized();
        main_->raise();
        main_->activateWindow();
    });
    trayAnimation_ = new QTimer(this);
    trayAnimation_->setInterval(500);
    // lit starts false while the icon starts lit. The first tick (500 ms) sets it true again, so
    // the icon stays lit for 1000 ms before it starts alternating.
    connect(trayAnimation_, &QTimer::timeout, this, [this, lit = false]() mutable {
        lit = !lit;
        TrayIcon->setIcon(trayPicture(lit));
    });
    // Without a system tray the icon stays hidden and the blinking timer is never started.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        TrayIcon->show();
        trayAnimation_->start();
    }
}

// Returns true, and so swallows the event, only for a key that handleKey takes as a command. Every
// other event goes on unchanged.
bool OperatorCommands::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *w = qobject_cast<QWidget *>(watched);
        // Keys of other top-level windows, such as the tool windows and dialogs, are not commands.
        if (!w || w->window() != main_) break;
        // The application filter sees a key once per receiver on its way up: act on the
        // first receiver only.
        if (watched != QApplication::focusWidget() && watched != main_ &&
            QApplication::focusWidget() && QApplication::focusWidget()->window() == main_)
            break;
        auto *ke = static_cast<QKeyEvent *>(event);
        if (handleKey(ke->key(), ke->modifiers())) return true;
        break;
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        // A modal question takes the activation, not the field's focus: the field is still
        // being edited, and the storage's questions keep Editing set.
        if ((watched == main_->LfdNr || watched == main_->Testheader ||
             watched == main_->Testpfad) &&
            static_cast<QFocusEvent *>(event)->reason() != Qt::ActiveWindowFocusReason)
            core::Editing.store(event->type() == QEvent::FocusIn, std::memory_order_release);
        break;
    case QEvent::MouseButtonPress: {
        // A press that a child left unhandled travels on to the panel: only the left button
        // aimed at the panel itself freezes the display.
        if (watched != main_->TopPanel || !chart_) break;
        auto *me = static_cast<QMouseEvent *>(event);
        // childAt returns null only where no child covers the point, that is, on the panel's own
        // surface.
        if (me->button() == Qt::LeftButton && !main_->TopPanel->childAt(me->position().toPoint()))
            chart_->xyChartClick();
        break;
    }
    case QEvent::MouseButtonDblClick:
        // The double-clicked label's text is added to the clipboard, one line per double-click.
        if (watched == main_->StromMax || watched == main_->SpannungMax)
            appendToClipboard(static_cast<QLabel *>(watched)->text());
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool OperatorCommands::handleKey(int key, Qt::KeyboardModifiers mods)
{
    // The viewer is hidden on every main-window key, even one that is then declined.
    ClipboardViewer->hide();
    // Declined keys (while the program ends, with Shift, Alt or Ctrl held, or while a field is
    // being edited) return false, so they reach the focused widget as normal input.
    if (runtime::ProgramIsEnding() ||
        (mods & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier)) ||
        core::Editing.load(std::memory_order_acquire))
        return false;
    switch (key) {
    case Qt::Key_Space:
        FKeyAction();
        return true;
    case Qt::Key_B:
        toggleWindow(bedienpanel_);
        return true;
    case Qt::Key_I:
        toggleWindow(adc_);
        return true;
    case Qt::Key_M:
        toggleWindow(messgeraet_);
        return true;
    case Qt::Key_S:
        StartStopSeries();
        return true;
    case Qt::Key_F1:
        // While the settings are locked, F1, F3 and K are still consumed, so the key does nothing
        // at all rather than being typed into a field.
        if (settingsLocked()) return true;
        if (actions_.editProgramIni) actions_.editProgramIni();
        return true;
    case Qt::Key_F2:
        // Function keys click the buttons, so a key takes the same path as the mouse.
        main_->xytBtn->click();
        return true;
    case Qt::Key_F3:
        if (settingsLocked()) return true;
        main_->Speichernbtn->click();
        return true;
    case Qt::Key_F4:
        main_->PrintBtn->click();
        return true;
    case Qt::Key_K:
        if (settingsLocked()) return true;
        main_->Kompensation->click();
        return true;
    case Qt::Key_E:
        if (actions_.results) actions_.results();
        return true;
    default:
        return false;
    }
}

void OperatorCommands::toggleWindow(dialogs::ToolWindow *w)
{
    if (!w) return;
    // Taken before the toggle: only a window that is now being shown puts the main window behind
    // it.
    const bool wasVisible = w->isVisible();
    // Shown without taking the keyboard: the next command key must reach the main window.
    w->setAttribute(Qt::WA_ShowWithoutActivating, true);
    w->toggleOnTop();
    if (!wasVisible) bringMainBehind(w);
}

void OperatorCommands::bringMainBehind(QWidget *shown)
{
    // A window manager may still hand the keyboard to the window just shown: the main window
    // is raised and activated, and the shown one goes back on top of it.
    main_->show();
    main_->raise();
    main_->activateWindow();
    shown->raise();
}

void OperatorCommands::FKeyAction()
{
    // Settings 2, 3 and 4 stand for the X-Y-T, store and print buttons. Any other value makes
    // Space and the panel's F key do nothing.
    switch (main_->mainSettings().FTastenbelegung) {
    case 2:
        main_->xytBtn->click();
        break;
    case 3:
        main_->Speichernbtn->click();
        break;
    case 4:
        main_->PrintBtn->click();
        break;
    default:
        break;
    }
}

void OperatorCommands::addStartCondition(std::function<void(production::StartConditions &)> fill)
{
    // No check for duplicates: a filler added twice runs twice at each start.
    startConditions_.push_back(std::move(fill));
}

QString OperatorCommands::StartStopSeries(production::StartSource source)
{
    if (runtime::ProgramIsEnding()) return {};
    // A running series is always stopped, without consulting the start conditions: the end note
    // learns the operator stopped it, then "X" goes to the unit.
    if (core::Beimmessen.load(std::memory_order_acquire)) {
        seriesEnd_->operatorStopped();
        core::LogTraffic(QStringLiteral(" Stopp Measurment series"));
        core::SendCommand(QStringLiteral("X"));
        return {};
    }
    core::LogTraffic(QStringLiteral(" Start Measurment series"));
    TestParameters *p = main_->params();
    production::StartConditions conditions;
    // Without parameters the element counts as not chosen. Each filler may then change any field
    // before the gate decides.
    conditions.elementChosen = p && p->PotiMesselement.Value != 0;
    for (const auto &fill : startConditions_)
        fill(conditions);
    // A non-empty text means refused. Nothing has been cleared or sent at that point.
    const QString refusal = production::StartRefusal(conditions, source);
    if (!refusal.isEmpty()) {
        // A remote client reads the reason from its error queue; a person from the window.
        if (source == production::StartSource::Remote)
            runtime::LogWrite(QString::fromLatin1(core::hooks::ErrorLogKind), refusal);
        else
            dialogs::MsgError(dialogs::Translate(refusal), false);
        return refusal;
    }
    // Emitted before any view is cleared or command sent, so listeners see the start ahead of the
    // unit.
    emit seriesStarting(source);
    seriesEnd_->seriesStarted();
    if (chart_) {
        chart_->clearSeries(core::ChartSeries::XY);
        chart_->clearSeries(core::ChartSeries::Kennlinie);
    }
    if (xyt_) xyt_->clearSeries();
    if (core::Autostart.load(std::memory_order_acquire)) {
        const qint32 start = p->PotiStartwertSpannung.Value;
        // With a start value of 1500, the ramp setpoint becomes 1500 and "S1500" is sent.
        core::RampSetpoint.store(start, std::memory_order_release);
        core::SendCommand(QStringLiteral("S") + QString::number(start));
    }
    // -1 is the "no record yet" value that xytBtnClick tests. The held sample set is released, so
    // the X-Y-T view takes a fresh one next time.
    core::LastSampleIndex.store(-1, std::memory_order_release);
    core::CurveLastIndex.store(-1, std::memory_order_release);
    core::releaseHeldSampleSet();
    core::SendCommand(QStringLiteral("O"));
    core::LimitStop.store(false, std::memory_order_release);
    return {};
}

void OperatorCommands::xytBtnClick()
{
    if (runtime::ProgramIsEnding()) return;
    if (xyt_) {
        if (xyt_->isVisible()) {
            xyt_->hide();
        } else {
            // Drawn from a slot held against the writer (the view keeps its own copy); before
            // the first record the view opens empty.
            qint32 slot = core::heldSampleSlot();
            // A slot is held only when one is not held already and at least one record exists.
            if (slot < 0 && core::LastSampleIndex.load(std::memory_order_acquire) >= 0)
                slot = core::holdNewestSampleSet();
            // The slot is checked against the ring size and the buffer allocation before it is
            // read. Failing that, the view opens with what it held before.
            if (slot >= 0 && slot < core::SampleRingSize && core::buffers().isAllocated())
                xyt_->DrawSampleSet(core::buffers().SampleRing[size_t(slot)]);
            showXyt();
            return;
        }
    }
    // Reached after hiding the view, or when there is no view: the main window is shown again with
    // the panel focused.
    main_->show();
    main_->TopPanel->setFocus();
}

void OperatorCommands::showXyt()
{
    if (runtime::ProgramIsEnding()) return;
    if (xyt_ && !xyt_->isVisible()) {
        // The flag is set only when it is missing, so it is applied at most once.
        if (!(xyt_->windowFlags() & Qt::WindowStaysOnTopHint))
            xyt_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        xyt_->setAttribute(Qt::WA_ShowWithoutActivating, true);
        xyt_->show();
        bringMainBehind(xyt_);
    }
    main_->show();
    main_->TopPanel->setFocus();
}

void OperatorCommands::CheckKennlinieanzeigenClick(bool checked)
{
    if (runtime::ProgramIsEnding()) return;
    // Kept both in the running settings and in the INI, so the choice survives a restart.
    settings::programSettings().KennlinieAnzeigen = checked;
    runtime::ParamWriteBool(QStringLiteral("Programm"), QStringLiteral("KennlinieAnzeigen"),
                            checked);
    if (!checked) {
        // Turning the display off also resets the curve index, so the curve is drawn again from
        // the start when it is turned back on.
        core::CurveLastIndex.store(-1, std::memory_order_release);
        if (chart_) chart_->clearSeries(core::ChartSeries::Kennlinie);
    }
    if (chart_) chart_->setSeriesVisible(core::ChartSeries::Kennlinie, checked);
    // Focus goes back to the panel, so the next command key reaches the main window and not the
    // check box.
    main_->TopPanel->setFocus();
}

void OperatorCommands::KompensationClick(bool checked)
{
    if (runtime::ProgramIsEnding()) return;
    if (settingsLocked()) {
        // The click is undone with the box's signals blocked, so restoring the old state sends no
        // further change notice.
        const QSignalBlocker quiet(main_->Kompensation);
        main_->Kompensation->setChecked(!checked);
        return;
    }
    // The acquisition thread takes it up with the next record.
    settings::programSettings().Kompensation = checked;
    runtime::ParamWriteBool(QStringLiteral("Programm"), QStringLiteral("Kompensation"), checked);
    // The shown compensation value is cleared when compensation is switched off.
    if (!checked) main_->KompensationC->clear();
    main_->TopPanel->setFocus();
}

void OperatorCommands::setTrayHint(const QString &hint)
{
    // Each call replaces the previous hint; the product text always stays on the first line.
    TrayIcon->setToolTip(runtime::env().Produkinfo + QLatin1Char('\n') + hint);
}

QString OperatorCommands::trayHint() const
{
    return TrayIcon->toolTip();
}

void OperatorCommands::appendToClipboard(const QString &text)
{
    QClipboard *cb = QGuiApplication::clipboard();
    // Every call appends one CRLF-ended line. For example, "1.2\r\n" plus "3.4" gives
    // "1.2\r\n3.4\r\n".
    cb->setText(cb->text() + text + QStringLiteral("\r\n"));
}

void OperatorCommands::StatusTimerTimer()
{
    // When the status display is off, the timer keeps running and nothing is reset, so the
    // counters keep adding up.
    if (!main_->mainSettings().ZeigeADCStatus) return;
    QTimer &timer = main_->statusTimer();
    // Stopped while the line is built and started again afterwards, even after an exception, so
    // the next tick comes one full interval after this work.
    timer.stop();
    try {
        StatusCounters c;
        // exchange reads each counter and resets it to zero in one step, so each line covers only
        // the interval since the last line.
        c.scanCount = core::ScanCount.exchange(0, std::memory_order_acq_rel);
        c.scanTicks = core::ScanTicks.exchange(0, std::memory_order_acq_rel);
        c.processTicks = core::ProcessTicks.exchange(0, std::memory_order_acq_rel);
        if (chart_) {
            const chart::PlotStatistics plots = chart_->takePlotStatistics();
            c.plotCount = plots.count;
            c.plotTicks = plots.ticks;
        }
        c.recordLength = actions_.recordLength ? actions_.recordLength() : 0;
        c.compensation = settings::programSettings().Kompensation.load();
        c.compensationMark = core::LastCompensationMark.load(std::memory_order_acquire);
        c.capacitancePf = core::LastCapacitancePf.load(std::memory_order_acquire);
        // A fail reason is added only when the overall verdict is Fail.
        if (chart_ && chart_->figures()->overall() == analysis::Verdict::Fail)
            c.failReason = chart_->figures()->reason();
        // A replay says so in every status line.
        const QString replayMark =
            ReplayActive() ? dialogs::Translate(QStringLiteral("Wiedergabe: ")) : QString();
        core::ScopeLog(replayMark + FormatStatusLine(c, runtime::TicksPerMs));
    } catch (...) {
    }
    timer.start();
}

} // namespace app
