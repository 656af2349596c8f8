// The operator's commands on the main window: the key table with its modifier and editing
// rules, the series start and stop, the F-key choice and the status line.
#include "app/operatorcommands.h"
#include "app/program.h"
#include "app/seriesend.h"
#include "app/statusline.h"
#include "app/testparameters.h"
#include "app/tfovrt900.h"
#include "chart/curvechart.h"
#include "chart/fasttrace.h"
#include "chart/tfoxyt.h"
#include "core/hooks.h"
#include "core/publication.h"
#include "core/samples.h"
#include "core/sharedstate.h"
#include "links/tfobedienpanel.h"
#include "links/tfomessgeraet.h"
#include "runtime/environment.h"
#include "runtime/formats.h"
#include "runtime/hooks.h"
#include "runtime/inistore.h"
#include "runtime/programini.h"
#include "runtime/startup.h"
#include "scope/tfoadc.h"
#include "settings/programsettings.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// Tests the operator command handler against one main window at a time, built by the Station
// fixture. Station records every command sent through the send hook and every operator action it
// is asked to run. The runtime starts once in a temporary working directory. Because flags,
// settings and INI keys are process-wide, init resets the shared ones before each test. Tests
// either call the handler directly or send real Qt key and mouse events to a shown window, then
// check the recorded commands, visible windows, INI values and globals. The metatype declaration
// lets StatusCounters serve as a QTest data column.
Q_DECLARE_METATYPE(app::StatusCounters)

// One main window with its command handler; commands and actions are recorded.
struct Station {
    // Commands passed to the send hook, in the order sent; tests compare this list with values
    // such as "O", "X" or "S10".
    QStringList sent;
    // Names of the operator action callbacks that ran, so a test can tell which action a key
    // triggered.
    QStringList actions;
    std::unique_ptr<app::TFoVRT900> main;
    std::unique_ptr<links::TFoMessgeraet> messgeraet{new links::TFoMessgeraet};
    std::unique_ptr<links::TFoBedienpanel> bedienpanel{new links::TFoBedienpanel};
    std::unique_ptr<scope::TFoADC> adc{new scope::TFoADC};
    std::unique_ptr<chart::TFoXYT> xyt{new chart::TFoXYT};
    app::OperatorCommands *commands = nullptr;

    Station()
    {
        // The hook is installed before the window is built, so commands sent while it is built are
        // recorded too. The lambda captures this, which is why the destructor clears the hook
        // again.
        core::hooks::sendCommand().set([this](const QString &c) { sent << c; });
        app::SpineHooks hooks;
        hooks.runLoop = [] {}; // the commands run in the test's own event loop
        main = std::make_unique<app::TFoVRT900>(hooks);
        main->startupTimer().stop(); // no start-up sequence inside these tests
        // Each callback only appends its name to actions, so every action a key starts can be seen
        // without running the real one.
        app::OperatorActions a;
        a.store = [this] { actions << QStringLiteral("store"); };
        a.print = [this] { actions << QStringLiteral("print"); };
        a.editProgramIni = [this] { actions << QStringLiteral("ini"); };
        a.results = [this] { actions << QStringLiteral("results"); };
        // The handler gets the window's own xyChart, so the print choice tests see one chart
        // through both the window and the handler.
        commands = new app::OperatorCommands(main.get(), main->xyChart, xyt.get(), messgeraet.get(),
                                             bedienpanel.get(), adc.get(), nullptr, a);
    }
    // Clears the hook so a later send cannot reach the captured this of a destroyed Station.
    ~Station() { core::hooks::sendCommand().set({}); }
};

class TstOperatorCommands : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;

    // Writes into the "Programm" section of the INI opened by Startup; tests call it before
    // building a Station so the new window reads the value.
    void setIni(const QString &key, const QString &value)
    {
        runtime::ParamWriteString(QStringLiteral("Programm"), key, value);
    }

private slots:
    // Runs once before all tests; the QTemporaryDir member keeps the working directory for the
    // object's whole life.
    void initTestCase()
    {
        const QString base = tmp.path() + QStringLiteral("/VRT");
        QDir().mkpath(base + QStringLiteral("/Config"));
        // Every message box is answered with 1 at once, so no dialog can block an unattended run.
        runtime::SetMessageBoxHook([](const QString &, const QString &, const QStringList &) { return 1; });
        runtime::StartupOptions o;
        o.workingDir = base;
        o.programFilePath = tmp.path() + QStringLiteral("/bin/vrtcommands");
        o.arguments << QStringLiteral("TEST");
        // If Startup fails, QVERIFY aborts here and none of the test functions run.
        QVERIFY(runtime::Startup(o));
        app::PrepareProcess();
    }
    // Runs before every test function and every data row, because all of these flags and keys
    // outlive a single Station.
    void init()
    {
        runtime::ProgramEnding = false;
        core::Beimmessen = false;
        core::Editing = false;
        // Key assignment "4" is the baseline; in the keys table it makes space print.
        setIni(QStringLiteral("FTastenbelegung"), QStringLiteral("4"));
        setIni(QStringLiteral("MessElement"), QStringLiteral("1"));
        setIni(QStringLiteral("DAktiv"), QStringLiteral("0"));
    }

    // The print choice is the station's: "aktuelles Bild" on a fresh station, the stored one
    // from the INI, and a choice in the menu is kept there. A value that is no choice is told
    // in the log and the current picture printed.
    void printChoiceKeptInTheIni_data()
    {
        // An empty value means the key is removed and not written again.
        QTest::addColumn<QString>("stored"); // empty: no key
        QTest::addColumn<int>("choice");
        QTest::newRow("fresh station") << "" << 1;
        QTest::newRow("Kennlinie stored") << "2" << 2;
        QTest::newRow("aktuelles Bild stored") << "1" << 1;
        // 0 and a non-numeric text are not choices, so both rows expect the fallback 1.
        QTest::newRow("none is no choice") << "0" << 1;
        QTest::newRow("not a number") << "Kennlinie" << 1;
    }
    void printChoiceKeptInTheIni()
    {
        QFETCH(QString, stored);
        QFETCH(int, choice);
        // Removes the key first, because the previous row's trigger wrote its own choice into the
        // INI.
        runtime::ProgramIniStore().removeKey(QStringLiteral("Programm"),
                                             QStringLiteral("Druckauswahl"));
        if (!stored.isEmpty()) setIni(QStringLiteral("Druckauswahl"), stored);
        Station st;
        QCOMPARE(st.main->xyChart->printChoice(), choice);
        QCOMPARE(st.commands->printChoice(), choice);
        QMenu *menu = st.main->xyChart->findChild<QMenu *>(QStringLiteral("Druckauswahl1"));
        QVERIFY(menu);
        QAction *other = nullptr;
        // Only the action whose data equals the current choice may be checked; any other one is
        // kept for triggering.
        for (QAction *a : menu->actions()) {
            QCOMPARE(a->isChecked(), a->data().toInt() == choice);
            if (a->data().toInt() != choice) other = a;
        }
        QVERIFY(other);
        other->trigger();
        // The choices are 1 and 2, so 3 - choice gives the other one: starting from 1, the trigger
        // selects 2 and the INI holds "2".
        QCOMPARE(st.commands->printChoice(), 3 - choice);
        QCOMPARE(runtime::ParamReadString(QStringLiteral("Programm"),
                                          QStringLiteral("Druckauswahl"), QString()),
                 QString::number(3 - choice));
    }

    // How the series ended stays beside the verdict until the next start, whatever ended it.
    void seriesEndStaysInView_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("said");
        QTest::newRow("limit stop") << "limit" << "Grenzwertstopp bei 812,5 V / 3,25 mA";
        QTest::newRow("operator stop") << "operator" << "vom Bediener beendet";
        QTest::newRow("ramp end") << "ramp" << "Rampenende erreicht";
        QTest::newRow("unit error") << "unit error" << "Gerätefehler: Überstrom Trafo";
        QTest::newRow("unit error after its end")
            << "unit error after" << "Gerätefehler: Überstrom Trafo";
        QTest::newRow("unit ends it") << "unit" << "vom Prüfgerät beendet";
    }
    void seriesEndStaysInView()
    {
        QFETCH(QString, end);
        QFETCH(QString, said);
        Station st;
        // Units and decimals shape the limit text: 812.5 with one decimal gives "812,5 V" and
        // 3.251 with two decimals gives "3,25 mA".
        core::VoltageUnit.set(QStringLiteral("V"));
        core::CurrentUnit.set(QStringLiteral("mA"));
        core::VoltageDecimals = 1;
        core::CurrentDecimals = 2;
        // The setpoint is a process-wide global; the scope guard puts it back even when a QCOMPARE
        // returns early.
        const qint32 setpoint = core::PotiSollwertSpannungValue.load();
        const auto restore = qScopeGuard([setpoint] { core::PotiSollwertSpannungValue = setpoint; });
        // The series starts at 100; the ramp row later raises it to 1000 and expects "Rampenende
        // erreicht".
        core::PotiSollwertSpannungValue = 100;
        QLabel *label = st.main->Serienende;
        QVERIFY(label);
        app::SeriesEndNote *note = st.commands->seriesEnd();
        // A series starts (the unit confirms with measuring) and runs.
        st.commands->StartStopSeries();
        QVERIFY(st.sent.contains(QStringLiteral("O")));
        // Setting the measuring flag stands in for the unit confirming the start.
        core::Beimmessen = true;
        // follow is called like a timer tick; while the series runs the label must stay hidden.
        note->follow();
        QVERIFY(label->isHidden());

        if (end == QStringLiteral("limit")) {
            core::LimitStopVoltage = 812.5;
            core::LimitStopCurrent = 3.251;
            core::LimitStop = true;
        } else if (end == QStringLiteral("operator")) {
            st.commands->StartStopSeries();
            QVERIFY(st.sent.contains(QStringLiteral("X")));
        } else if (end == QStringLiteral("ramp")) {
            core::PotiSollwertSpannungValue = 1000;
        } else if (end == QStringLiteral("unit error")) {
            note->unitError(QStringLiteral("Überstrom Trafo"));
        }
        // One tick while still measuring lets the note register the end cause, then the measuring
        // flag drops and the next tick sees the end.
        note->follow();
        core::Beimmessen = false; // the unit's end ("Z0")
        note->follow();
        // An error reported just after the end still counts as the reason and gives the same text
        // as an error before it.
        if (end == QStringLiteral("unit error after"))
            note->unitError(QStringLiteral("Überstrom Trafo"));
        QVERIFY(!label->isHidden());
        QCOMPARE(label->text(), said);
        // Later ticks, a later unit error, change nothing.
        note->follow();
        // For rows without a unit error, the wait goes past ErrorWithEndMs, so the late error
        // falls outside that window and must leave the text as it was.
        if (end != QStringLiteral("unit error after") && end != QStringLiteral("unit error")) {
            QTest::qWait(app::SeriesEndNote::ErrorWithEndMs + 100);
            note->unitError(QStringLiteral("später"));
        }
        note->follow();
        QCOMPARE(label->text(), said);

        // The next start clears it.
        core::LimitStop = false;
        st.commands->StartStopSeries();
        QVERIFY(label->isHidden());
        QCOMPARE(label->text(), QString());
        // Clears the globals again because they carry over into the next data row.
        core::Beimmessen = false;
        core::LimitStop = false;
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("fkey");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("effect");
        // Modifiers are stored as int because the data column is int; keys() converts them back.
        const int none = Qt::NoModifier;
        // The F-key setting decides what space does: "4" prints, "3" stores, "1" and "5" take the
        // key but record nothing.
        QTest::newRow("space prints") << int(Qt::Key_Space) << none << "4" << true << "print";
        QTest::newRow("space stores") << int(Qt::Key_Space) << none << "3" << true << "store";
        QTest::newRow("space with 1") << int(Qt::Key_Space) << none << "1" << true << "";
        QTest::newRow("space with 5") << int(Qt::Key_Space) << none << "5" << true << "";
        QTest::newRow("S starts") << int(Qt::Key_S) << none << "4" << true << "O";
        QTest::newRow("F1") << int(Qt::Key_F1) << none << "4" << true << "ini";
        QTest::newRow("F3") << int(Qt::Key_F3) << none << "4" << true << "store";
        QTest::newRow("F4") << int(Qt::Key_F4) << none << "4" << true << "print";
        QTest::newRow("B panel") << int(Qt::Key_B) << none << "4" << true << "bedienpanel";
        QTest::newRow("I scope") << int(Qt::Key_I) << none << "4" << true << "adc";
        QTest::newRow("M device") << int(Qt::Key_M) << none << "4" << true << "messgeraet";
        QTest::newRow("E results") << int(Qt::Key_E) << none << "4" << true << "results";
        // A key with any modifier is not taken and has no effect.
        QTest::newRow("Shift+S") << int(Qt::Key_S) << int(Qt::ShiftModifier) << "4" << false << "";
        QTest::newRow("Ctrl+F4") << int(Qt::Key_F4) << int(Qt::ControlModifier) << "4" << false << "";
        QTest::newRow("Alt+space") << int(Qt::Key_Space) << int(Qt::AltModifier) << "4" << false << "";
        QTest::newRow("other key") << int(Qt::Key_X) << none << "4" << false << "";
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(QString, fkey);
        QFETCH(bool, taken);
        QFETCH(QString, effect);
        setIni(QStringLiteral("FTastenbelegung"), fkey);
        Station st;
        QCOMPARE(st.commands->handleKey(key, Qt::KeyboardModifiers(mods)), taken);
        // The effects are gathered as actions, then sent commands, then visible link windows; each
        // row expects at most one effect in total.
        QStringList seen = st.actions + st.sent;
        for (auto [w, name] : {std::pair<QWidget *, const char *>{st.bedienpanel.get(), "bedienpanel"},
                               {st.adc.get(), "adc"},
                               {st.messgeraet.get(), "messgeraet"}})
            if (w->isVisible())
                seen << QLatin1String(name);
        // An empty effect means nothing at all may have been recorded.
        QCOMPARE(seen, effect.isEmpty() ? QStringList() : QStringList{effect});
    }

    void keysBlockedWhileEditingOrEnding()
    {
        Station st;
        // Keys are refused while a field is being edited and again while the program is ending;
        // neither case may send a command.
        core::Editing = true;
        QVERIFY(!st.commands->handleKey(Qt::Key_S, Qt::NoModifier));
        core::Editing = false;
        runtime::ProgramEnding = true;
        QVERIFY(!st.commands->handleKey(Qt::Key_S, Qt::NoModifier));
        runtime::ProgramEnding = false;
        QVERIFY(st.sent.isEmpty());
    }

    // K and the box switch compensation under the command keys' rules; the setting is kept
    // in the INI and reaches the acquisition thread through the shared flag.
    void compensationSwitch()
    {
        // Set before the Station is built so the box starts unchecked.
        settings::programSettings().Kompensation = false;
        Station st;
        QVERIFY(!st.main->Kompensation->isChecked());
        QCOMPARE(st.main->Kompensation->toolTip(), QStringLiteral("[ K ]  Kapazitiven Strom abziehen"));
        // Plain K is taken; it checks the box and writes both the shared flag and the INI key.
        QVERIFY(st.commands->handleKey(Qt::Key_K, Qt::NoModifier));
        QVERIFY(st.main->Kompensation->isChecked());
        QVERIFY(settings::programSettings().Kompensation.load());
        QVERIFY(runtime::ParamReadBool(QStringLiteral("Programm"), QStringLiteral("Kompensation"), false));
        // Shift+K is refused, as with the other command keys.
        QVERIFY(!st.commands->handleKey(Qt::Key_K, Qt::ShiftModifier));
        core::Editing = true;
        QVERIFY(!st.commands->handleKey(Qt::Key_K, Qt::NoModifier));
        core::Editing = false;
        QVERIFY(settings::programSettings().Kompensation.load());
        // A click on the box switches compensation off regardless of the key rules, and the INI
        // follows.
        st.main->Kompensation->click();
        QVERIFY(!settings::programSettings().Kompensation.load());
        QVERIFY(!runtime::ParamReadBool(QStringLiteral("Programm"), QStringLiteral("Kompensation"), true));
        // Switching compensation sends no command and runs no operator action.
        QVERIFY(st.sent.isEmpty() && st.actions.isEmpty());
        // A new main window shows the stored state.
        QVERIFY(st.commands->handleKey(Qt::Key_K, Qt::NoModifier));
        Station again;
        QVERIFY(again.main->Kompensation->isChecked());
        // Puts the shared flag back for later tests.
        settings::programSettings().Kompensation = false;
    }

    // Real key events: typed on the window they are commands, typed into the title field not.
    void keyEventsFollowFocus()
    {
        Station st;
        st.main->show();
        QVERIFY(QTest::qWaitForWindowExposed(st.main.get()));
        // Focus changes arrive through the event loop, so QTRY waits until the Editing flag
        // follows the field.
        st.main->Testheader->setFocus();
        QTRY_VERIFY(core::Editing.load());
        QTest::keyClick(st.main->Testheader, Qt::Key_S);
        QVERIFY(st.sent.isEmpty());
        // The typed S lands in the field as "s" and sends nothing.
        QCOMPARE(st.main->Testheader->text().right(1), QStringLiteral("s"));
        st.main->TopPanel->setFocus();
        QTRY_VERIFY(!core::Editing.load());
        QTest::keyClick(st.main->TopPanel, Qt::Key_S);
        // Exactly one "O": the keystroke in the title field added nothing.
        QCOMPARE(st.sent, QStringList{QStringLiteral("O")});
        // A second toggle of the device window hides it again.
        QTest::keyClick(st.main->TopPanel, Qt::Key_M);
        QVERIFY(st.messgeraet->isVisible());
        QTest::keyClick(st.main->TopPanel, Qt::Key_M);
        QVERIFY(!st.messgeraet->isVisible());
    }

    void startStopSeries_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("dAktiv");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QStringList>("expected");
        // MessElement "0" sends nothing, "1" sends "O", DAktiv "1" adds the start value first, and
        // a running series gets "X".
        QTest::newRow("element Aus") << "0" << "0" << false << QStringList();
        QTest::newRow("manual") << "1" << "0" << false << QStringList{"O"};
        QTest::newRow("autostart") << "1" << "1" << false << QStringList{"S10", "O"};
        QTest::newRow("running") << "1" << "1" << true << QStringList{"X"};
    }
    void startStopSeries()
    {
        QFETCH(QString, element);
        QFETCH(QString, dAktiv);
        QFETCH(bool, running);
        QFETCH(QStringList, expected);
        setIni(QStringLiteral("MessElement"), element);
        setIni(QStringLiteral("DAktiv"), dAktiv);
        // With the start value 10, the autostart row sends "S10" before "O" and sets the ramp
        // setpoint to 10.
        setIni(QStringLiteral("SpannungsStartwert"), QStringLiteral("10"));
        Station st;
        // Values other than -1 and false make the reset on a start visible.
        core::LastSampleIndex = 4;
        core::CurveLastIndex = 17;
        core::LimitStop = true;
        core::Beimmessen = running;
        st.commands->StartStopSeries();
        QCOMPARE(st.sent, expected);
        // Only a start, that is a row sending "O", resets the indices and the limit stop.
        if (expected.contains(QStringLiteral("O"))) {
            QCOMPARE(core::LastSampleIndex.load(), -1);
            QCOMPARE(core::CurveLastIndex.load(), -1);
            QVERIFY(!core::LimitStop.load());
        }
        if (dAktiv == QStringLiteral("1") && !running && element != QStringLiteral("0"))
            QCOMPARE(core::RampSetpoint.load(), 10);
    }

    // Each double-click on a maximum field appends its line once.
    void doubleClickAppendsOnce()
    {
        Station st;
        st.main->show();
        QVERIFY(QTest::qWaitForWindowExposed(st.main.get()));
        // The clipboard is cleared so it holds only the text of the three double-clicks.
        QGuiApplication::clipboard()->clear();
        st.main->StromMax->setText(QStringLiteral("1,234 mA"));
        st.main->SpannungMax->setText(QStringLiteral("2,5 kV"));
        // Each double-click appends the field's text and CRLF; two on StromMax give two equal
        // lines before the voltage line.
        QTest::mouseDClick(st.main->StromMax, Qt::LeftButton);
        QTest::mouseDClick(st.main->StromMax, Qt::LeftButton);
        QTest::mouseDClick(st.main->SpannungMax, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("1,234 mA\r\n1,234 mA\r\n2,5 kV\r\n"));
    }

    // The left button on the top panel itself freezes the display and a second click releases
    // it; the right button, clicks on the panel's fields and clicks without StoponClick do not.
    void topPanelClick_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("stopOnClick");
        QTest::addColumn<bool>("freezes");
        QTest::newRow("left on the panel") << "TopPanel" << int(Qt::LeftButton) << true << true;
        QTest::newRow("right on the panel") << "TopPanel" << int(Qt::RightButton) << true << false;
        QTest::newRow("left on StromMax") << "StromMax" << int(Qt::LeftButton) << true << false;
        QTest::newRow("right on SpannungMax") << "SpannungMax" << int(Qt::RightButton) << true << false;
        QTest::newRow("StoponClick off") << "TopPanel" << int(Qt::LeftButton) << false << false;
    }
    void topPanelClick()
    {
        QFETCH(QString, target);
        QFETCH(int, button);
        QFETCH(bool, stopOnClick);
        QFETCH(bool, freezes);
        settings::programSettings().StoponClick = stopOnClick;
        Station st;
        st.main->show();
        QVERIFY(QTest::qWaitForWindowExposed(st.main.get()));
        core::LiveDisplay = true;
        QWidget *w = st.main->findChild<QWidget *>(target);
        // For TopPanel rows the panel pointer itself is used, whatever findChild returned.
        if (target == st.main->TopPanel->objectName())
            w = st.main->TopPanel;
        QVERIFY(w);
        // A point of the panel with no field on it.
        QPoint at(w->width() / 2, w->height() / 2);
        // Fields are clicked in their centre; on the panel, (1,1) is checked to have no child, so
        // the click reaches the panel and not a field.
        if (w == st.main->TopPanel) {
            at = QPoint(1, 1);
            QVERIFY(!w->childAt(at));
        }
        QTest::mouseClick(w, Qt::MouseButton(button), Qt::NoModifier, at);
        // After the first click the display is frozen exactly in the freezing rows; after the
        // second click it must be live in every row.
        QCOMPARE(core::LiveDisplay.load(), !freezes);
        QTest::mouseClick(w, Qt::MouseButton(button), Qt::NoModifier, at);
        QVERIFY(core::LiveDisplay.load());
        // Restores StoponClick to true for the tests that follow.
        settings::programSettings().StoponClick = true;
    }

    void checkKennlinieanzeigenClick()
    {
        Station st;
        core::CurveLastIndex = 12;
        // Switching off stores "nein", resets the curve index to -1 and hides the curve series.
        // The window is not shown here, so the focus check passes through its second half.
        st.commands->CheckKennlinieanzeigenClick(false);
        QVERIFY(!settings::programSettings().KennlinieAnzeigen.load());
        QCOMPARE(runtime::ParamReadString(QStringLiteral("Programm"), QStringLiteral("KennlinieAnzeigen"), {}),
                 QStringLiteral("nein"));
        QCOMPARE(core::CurveLastIndex.load(), -1);
        QVERIFY(!st.main->xyChart->seriesVisible(core::ChartSeries::Kennlinie));
        QVERIFY(st.main->TopPanel->hasFocus() || !st.main->isVisible());

        core::CurveLastIndex = 5;
        st.commands->CheckKennlinieanzeigenClick(true);
        QVERIFY(settings::programSettings().KennlinieAnzeigen.load());
        QCOMPARE(runtime::ParamReadString(QStringLiteral("Programm"), QStringLiteral("KennlinieAnzeigen"), {}),
                 QStringLiteral("ja"));
        QCOMPARE(core::CurveLastIndex.load(), 5); // switching on keeps the curve
        QVERIFY(st.main->xyChart->seriesVisible(core::ChartSeries::Kennlinie));

        // While the program is ending the click is ignored, so the setting stays on.
        runtime::ProgramEnding = true;
        st.commands->CheckKennlinieanzeigenClick(false);
        runtime::ProgramEnding = false;
        QVERIFY(settings::programSettings().KennlinieAnzeigen.load());
    }

    // Before the first record the view opens empty; a second click hides it.
    void xytBeforeTheFirstRecord()
    {
        Station st;
        // With no sample and no held set, the view opens with an empty series and stays on top;
        // the second click toggles it hidden.
        core::LastSampleIndex = -1;
        core::releaseHeldSampleSet();
        st.commands->xytBtnClick();
        QVERIFY(st.xyt->isVisible());
        QCOMPARE(st.xyt->Series1()->count(), 0);
        QVERIFY(st.xyt->windowFlags() & Qt::WindowStaysOnTopHint);
        st.commands->xytBtnClick();
        QVERIFY(!st.xyt->isVisible());
    }

    // With a record published but none held by the display (frozen before the first plot),
    // the view holds the newest slot against the writer while it copies it.
    void xytHoldsTheSlotItDraws()
    {
        Station st;
        // Slot 3 gets 100 points: T runs from 0 to 9.9 ms, matching DurationMs 9.9, with I = k and
        // U = 2k.
        core::TSample &s = core::buffers().SampleRing[3];
        s.RecordLength = 100;
        for (int k = 0; k < 100; ++k) {
            s.T[size_t(k)] = k * 0.1;
            s.I[size_t(k)] = k;
            s.U[size_t(k)] = 2 * k;
        }
        s.DurationMs = 9.9;
        s.RangeI = 10;
        s.RangeU = 10;
        core::releaseHeldSampleSet();
        // Publishes slot 3 as the newest record while nothing is held, so the view has to take its
        // own hold.
        core::publishSampleSet(3, -1, core::CurveLastIndex.load());
        st.commands->xytBtnClick();
        QVERIFY(st.xyt->isVisible());
        QCOMPARE(core::heldSampleSlot(), 3);
        QCOMPARE(st.xyt->Series1()->count(), 100);
        // 42.0 is I[42]; U[42] would be 84 and T[42] 4.2.
        QCOMPARE(st.xyt->Series1()->valueAt(42), 42.0);
        // Releases the hold and resets the globals so later tests start without a record.
        core::releaseHeldSampleSet();
        core::LastSampleIndex = -1;
        core::NewData = false;
    }

    void statusLine_data()
    {
        QTest::addColumn<app::StatusCounters>("c");
        QTest::addColumn<QString>("line");
        const qint64 ms = runtime::TicksPerMs;
        // Tick totals are divided by their count and by TicksPerMs and shown with three decimals:
        // (50·12 + 25) ms over 50 samples gives 12,500 ms, 150 ms over 50 gives 3,000, and 160 ms
        // over 40 gives 4,000.
        QTest::newRow("counters") << app::StatusCounters{50, 50 * 12 * ms + 25 * ms, 50 * 3 * ms, 40, 40 * 4 * ms, 3438}
                                  << "S:50 12,500 ms C: 3,000 ms D:40 4,000 ms  P:3438";
        // C and D with count 0 show 0,000 ms.
        QTest::newRow("no plots") << app::StatusCounters{10, 10 * ms, 0, 0, 0, 50000}
                                  << "S:10 1,000 ms C: 0,000 ms D:0 0,000 ms  P:50000";
        QTest::newRow("five digits") << app::StatusCounters{1, 12345670, 0, 0, 0, 0}
                                     << "S:1 12,346 ms C: 0,000 ms D:0 0,000 ms  P:0";
        // With compensation on and state 1 the value is shown with one decimal, so 200.04 becomes
        // "200,0 pF". State 3 shows "K: -", and with compensation off there is no K part at all.
        QTest::newRow("compensated") << app::StatusCounters{1, ms, 0, 0, 0, 3438, true, 1, 200.04}
                                     << "S:1 1,000 ms C: 0,000 ms D:0 0,000 ms  P:3438  K: 200,0 pF";
        QTest::newRow("left raw") << app::StatusCounters{1, ms, 0, 0, 0, 3438, true, 3, 0}
                                  << "S:1 1,000 ms C: 0,000 ms D:0 0,000 ms  P:3438  K: -";
        QTest::newRow("compensation off") << app::StatusCounters{1, ms, 0, 0, 0, 3438, false, 1, 200}
                                          << "S:1 1,000 ms C: 0,000 ms D:0 0,000 ms  P:3438";
    }
    void statusLine()
    {
        QFETCH(app::StatusCounters, c);
        QFETCH(QString, line);
        // The comma separator is set here so the expected strings use commas.
        runtime::SetDecimalSeparator(u',');
        QCOMPARE(app::FormatStatusLine(c, runtime::TicksPerMs), line);
    }

    // Shuts the runtime down after the last test.
    void cleanupTestCase() { runtime::Shutdown(); }
};

QTEST_MAIN(TstOperatorCommands)
#include "tst_operatorcommands.moc"
