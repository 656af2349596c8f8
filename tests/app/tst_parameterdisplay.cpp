// What the panel shows: its layout, the colours of the knob selections and the setpoint mode,
// the element flags and the chart axes that follow them.
#include "support_paramfixture.h"

#include <QGridLayout>
#include <QGroupBox>

using namespace paramtest;

// Each test starts from a fresh fixture: init calls setUp and cleanup calls tearDown, so the
// params, panel, chart and sentCommands of one data row never carry over to the next.
class TstParameterDisplay : public QObject, ParamFixture
{
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Rows give the element index 0 to 5. Only the "-" elements, 2 and 4, expect negative
    // polarity, and only "~", 5, expects AC mode.
    void elementFlags_data()
    {
        QTest::addColumn<int>("element");
        QTest::addColumn<bool>("negative");
        QTest::addColumn<bool>("ac");
        QTest::newRow("Aus") << 0 << false << false;
        QTest::newRow("1 +") << 1 << false << false;
        QTest::newRow("1 -") << 2 << true << false;
        QTest::newRow("2 +") << 3 << false << false;
        QTest::newRow("2 -") << 4 << true << false;
        QTest::newRow("~") << 5 << false << true;
    }
    void elementFlags()
    {
        QFETCH(int, element);
        // With these two ranges, the checks below expect a full scale of 100 for the current axis
        // and 5 for the voltage axis.
        loadWith({QStringLiteral("Strombereich=3"), QStringLiteral("SpannungsBereich=4")});
        params->setMesselementValue(element);
        params->RefreshParameterDisplay();
        // The shown text is the MessElemente entry at the same index, so the row order above must
        // follow that list.
        QCOMPARE(fieldText(ParamField::Messelement), params->MessElemente.at(element));
        QTEST(core::NegativePolarity.load(), "negative");
        QTEST(core::AcMode.load(), "ac");
        QFETCH(bool, ac);
        // AC makes both axes symmetric.
        QCOMPARE(chart->current.min, (ac ? -1.02 : -0.02) * 100);
        QCOMPARE(chart->current.max, 1.02 * 100);
        QCOMPARE(chart->voltage.min, (ac ? -1.02 : -0.02) * 5);
        // The voltage step stays 0.5 whether AC is on or off.
        QCOMPARE(chart->voltage.increment, 0.5);
    }

    // ScopeSetupChanged is raised only when AC mode flips. Choosing the same element again, or
    // moving a knob, leaves it down.
    void acElementSetsScopeSetupChangedOnlyOnChange()
    {
        loadWith({QStringLiteral("MessElement=1")});
        // The acquisition thread has taken the set-up of the start.
        core::ScopeSetupChanged.store(false);

        params->setMesselementValue(5);
        params->RefreshParameterDisplay();
        QVERIFY(core::AcMode.load());
        QVERIFY(core::ScopeSetupChanged.load());

        // AC is already on here, so setting 5 again, refreshing and toggling knob A must not raise
        // the flag.
        core::ScopeSetupChanged.store(false);
        params->setMesselementValue(5);
        params->RefreshParameterDisplay();
        params->ToggleAAktiv();
        QVERIFY(!core::ScopeSetupChanged.load());

        // Element 4 ends AC mode, which is a change, so the flag goes up again.
        params->setMesselementValue(4);
        params->RefreshParameterDisplay();
        QVERIFY(!core::AcMode.load());
        QVERIFY(core::ScopeSetupChanged.load());
    }

    // The cycle goes 0 to 1, 1 to 2 and 2 to 0. Autostart is on for 1 and 2. Mode 0 selects the
    // Sollwert field, 1 the Startwert field and 2 the Schrittweite field.
    void cycleDAktiv_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("autostart");
        QTest::addColumn<ParamField>("selectedField");
        QTest::addColumn<bool>("manuellLabel");
        QTest::addColumn<bool>("autostartLabels");
        QTest::newRow("2 gives 0, manual")
            << 2 << 0 << false << ParamField::SollwertSpannung << true << false;
        QTest::newRow("0 gives 1")
            << 0 << 1 << true << ParamField::StartwertSpannung << false << true;
        QTest::newRow("1 gives 2")
            << 1 << 2 << true << ParamField::SchrittweiteSpannung << false << true;
    }
    void cycleDAktiv()
    {
        QFETCH(int, from);
        QFETCH(ParamField, selectedField);
        loadWith({QStringLiteral("DAktiv=%1").arg(from)});
        // Autostart is set to match the starting mode, so only CycleDAktiv can change it.
        core::Autostart.store(from != 0);
        params->CycleDAktiv();
        QTEST(params->DAktiv, "to");
        QTEST(core::Autostart.load(), "autostart");
        // Exactly one of the three setpoint fields may be selected.
        for (ParamField f : {ParamField::SollwertSpannung, ParamField::StartwertSpannung,
                             ParamField::SchrittweiteSpannung})
            QCOMPARE(selected(f), f == selectedField);
        QTEST(labelSelected(SetpointLabel::Manuell), "manuellLabel");
        QTEST(labelSelected(SetpointLabel::Autostart), "autostartLabels");
        QTEST(labelSelected(SetpointLabel::Schritte), "autostartLabels");
        // The Manuell label is black while it is selected and grey (128, 128, 128) otherwise.
        QCOMPARE(
            panel->setpointLabel(SetpointLabel::Manuell)->palette().color(QPalette::WindowText),
            labelSelected(SetpointLabel::Manuell) ? QColor(Qt::black) : QColor(128, 128, 128));
    }

    // A DAktiv outside 0 to 2 changes nothing on refresh. Autostart stays on, and the Sollwert
    // selection from DAktiv=0 stays.
    void unknownDAktivLeavesSetpointModeAlone()
    {
        loadWith({QStringLiteral("DAktiv=0")});
        params->DAktiv = 7;
        core::Autostart.store(true);
        params->RefreshParameterDisplay();
        QVERIFY(core::Autostart.load());
        QVERIFY(selected(ParamField::SollwertSpannung));
    }

    void toggles_data()
    {
        QTest::addColumn<int>("knob");
        QTest::newRow("A") << 0;
        QTest::newRow("B") << 1;
        QTest::newRow("C") << 2;
    }
    void toggles()
    {
        // Each of these knobs switches between two neighbouring parameters.
        const struct {
            // The pointer to the toggle method is called on params below. first is the Op of the
            // first field of the pair, and the second field is taken as first + 1, so each pair
            // must sit next to each other in ParamField.
            void (TestParameters::*toggle)();
            Op first;
        } knobs[] = {{&TestParameters::ToggleAAktiv, Strombereich},
                     {&TestParameters::ToggleBAktiv, Spannungsbereich},
                     {&TestParameters::ToggleCAktiv, Messrate}};
        QFETCH(int, knob);
        const auto &k = knobs[knob];
        const ParamField first = ParamField(k.first), second = ParamField(k.first + 1);
        loadWith(); // every selection starts at 1: the second parameter
        QVERIFY(!selected(first));
        QVERIFY(selected(second));
        // The field that is not selected has a grey background.
        QCOMPARE(background(first), QColor(128, 128, 128));
        // Starting from selection 1, three toggles give 0, 1 and 0.
        for (int expected : {0, 1, 0}) {
            ((*params).*k.toggle)();
            // Ops[k.first].selection is a member pointer, read on params, that gives the selection
            // value of this pair.
            QCOMPARE((*params).*Ops[k.first].selection, expected);
            QCOMPARE(selected(first), expected == 0);
            QCOMPARE(selected(second), expected != 0);
        }
        // Toggling only changes the display and sends no command to the unit.
        QVERIFY(sentCommands.isEmpty());
    }

    // The panel has a fixed width of 177 and exactly these four group boxes as direct children, in
    // this order.
    void panelLayout()
    {
        app::Einstellungen p;
        QCOMPARE(p.objectName(), QStringLiteral("Einstellungen"));
        QCOMPARE(p.minimumWidth(), 177);
        QCOMPARE(p.maximumWidth(), 177);

        QStringList groups;
        for (const QGroupBox *g : p.findChildren<QGroupBox *>(Qt::FindDirectChildrenOnly))
            groups << g->title();
        QCOMPARE(groups, QStringList({"Strom", "Spannung", "Betriebsart", "Spannungsbetrieb"}));

        // Both lists are in ParamField order, index i for field i, and their spelling is compared
        // exactly.
        const QStringList names{
            "EditStrombereich",     "EditStromlimit",        "EditSpannungsbereich",
            "EditSpannungslimit",   "EditMessrate",          "EditMesselement",
            "EditSollwertSpannung", "EditstartwertSpannung", "EditSchrittweiteSpannung"};
        // Two labels start with a blank, and the comparison includes it.
        const QStringList labels{"Bereich",  "Limit",   "Bereich",   "Limit",   " Messrate",
                                 " Element", "Manuell", "Autostart", "Schritte"};
        for (int i = 0; i < app::ParamFieldCount; ++i) {
            QLineEdit *e = p.field(ParamField(i));
            QCOMPARE(e->objectName(), names.at(i));
            QCOMPARE(p.findChild<QLineEdit *>(names.at(i)), e);
            QVERIFY(e->isReadOnly());
            // The fields are left out of the tab chain.
            QVERIFY(!(e->focusPolicy() & Qt::TabFocus));
            QVERIFY(e->alignment() & Qt::AlignRight);
            QCOMPARE(e->font().family(), QStringLiteral("Arial"));
            QCOMPARE(e->font().pixelSize(), 19);
            QCOMPARE(e->palette().color(QPalette::Text), QColor(0, 255, 0));
            // The label stands before its field in the same group.
            auto *grid = qobject_cast<QGridLayout *>(e->parentWidget()->layout());
            QVERIFY(grid);
            int row = 0, col = 0, rs = 0, cs = 0;
            grid->getItemPosition(grid->indexOf(e), &row, &col, &rs, &cs);
            // The label is the widget in column 0 of the field's own row.
            auto *label = qobject_cast<QLabel *>(grid->itemAtPosition(row, 0)->widget());
            QVERIFY(label);
            QCOMPARE(label->text(), labels.at(i));
        }
    }

    // Stepping the range only sends the command. The field changes once the answer, modelled by
    // setStrombereichValue(7), has been refreshed.
    void rangeStepLeavesDisplayToTheAnswer()
    {
        loadWith({QStringLiteral("Strombereich=6")});
        params->StepStrombereich(1);
        // Range 6 stepped by +1 sends range 7.
        QCOMPARE(sentCommands, QStringList{"IR7"});
        QCOMPARE(chart->cleared, RangeStepClears);
        // No answer yet: the panel still shows what the unit last reported.
        QCOMPARE(fieldText(ParamField::Strombereich), QStringLiteral("1 mA"));
        QVERIFY(!selected(ParamField::Strombereich));

        // This stands in for the unit reporting range 7.
        params->setStrombereichValue(7);
        params->RefreshParameterDisplay();
        QCOMPARE(fieldText(ParamField::Strombereich), QStringLiteral("2 mA"));
        QVERIFY(selected(ParamField::Strombereich));
        QVERIFY(!selected(ParamField::Stromlimit));
        // The range number 2 matches the number in the shown text "2 mA".
        QCOMPARE(core::CurrentRangeNumber.load(), 2);
    }
};

QTEST_MAIN(TstParameterDisplay)
#include "tst_parameterdisplay.moc"
