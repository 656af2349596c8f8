// The test parameters: lists and keys from the program INI, the values derived for the
// acquisition thread, the step operations with the commands they send and the INI key they
// write, and the guards against values outside the lists.
#include "support_paramfixture.h"

#include <cmath>

using namespace paramtest;

// Each test function loads the parameters through the fixture's loadWith, which takes INI lines.
// It then reads the results through fieldText, the core atomics, the chart's recorded axes and
// cleared series, and sentCommands. QObject stays the first base, as moc requires.
class TstTestParameters : public QObject, ParamFixture
{
    Q_OBJECT

private slots:
    // Qt Test calls init before every test function and every data row, so each row starts from a
    // fresh fixture; cleanup tears it down after each one.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // --- Loading and the derived values ---------------------------------------------------------

    void derivedFromDefaultLists_data()
    {
        // The columns pair the INI indexes and limits with what the load must derive for current
        // and voltage: the field text, the unit, the range number, the decimals and the absolute
        // limit value.
        QTest::addColumn<int>("currentIndex");
        QTest::addColumn<int>("currentLimit");
        QTest::addColumn<int>("voltageIndex");
        QTest::addColumn<int>("voltageLimit");
        QTest::addColumn<QString>("currentText");
        QTest::addColumn<QString>("currentUnit");
        QTest::addColumn<int>("currentNumber");
        QTest::addColumn<int>("currentDecimals");
        QTest::addColumn<double>("currentLimitValue");
        QTest::addColumn<QString>("voltageText");
        QTest::addColumn<QString>("voltageUnit");
        QTest::addColumn<int>("voltageNumber");
        QTest::addColumn<int>("voltageDecimals");
        QTest::addColumn<double>("voltageLimitValue");

        // clang-format off
        //                                     current index, limit; voltage index, limit
        QTest::newRow("defaults: 10 µA, 200 V")     << 0  << 80 << 0 << 80
                                                    << "10 µA"  << "µA" << 10  << 2 << 8.0
                                                    << "200 V"  << "V"  << 200 << 1 << 160.0;
        // This row uses index 6 of the current list and index 5 of the voltage list. By the rows,
        // the decimals fall by one for each extra digit of the range number: 1 gives 3, 10 gives
        // 2, 500 gives 1.
        QTest::newRow("1 mA, 10 kV")                << 6  << 80 << 5 << 80
                                                    << "1 mA"   << "mA" << 1   << 3 << 0.8
                                                    << "10 kV"  << "kV" << 10  << 2 << 8.0;
        // The limit value is the range number times the limit in percent: 500 × 50 % = 250 and 1 ×
        // 25 % = 0.25.
        QTest::newRow("500 µA, 1 kV, other limits") << 5  << 50 << 2 << 25
                                                    << "500 µA" << "µA" << 500 << 1 << 250.0
                                                    << "1 kV"   << "kV" << 1   << 3 << 0.25;
        // Index 12 is the last current range. A voltage limit of 0 gives 5 × 0 % = 0.0.
        QTest::newRow("100 mA, 5 kV")               << 12 << 100 << 4 << 0
                                                    << "100 mA" << "mA" << 100 << 1 << 100.0
                                                    << "5 kV"   << "kV" << 5   << 3 << 0.0;
        // clang-format on
    }
    void derivedFromDefaultLists()
    {
        QFETCH(int, currentIndex);
        QFETCH(int, currentLimit);
        QFETCH(int, voltageIndex);
        QFETCH(int, voltageLimit);
        // The four keys take the row's values; every other key comes from the defaults of an INI
        // without it.
        loadWith({QStringLiteral("Strombereich=%1").arg(currentIndex),
                  QStringLiteral("StromLimit=%1").arg(currentLimit),
                  QStringLiteral("SpannungsBereich=%1").arg(voltageIndex),
                  QStringLiteral("SpannungsLimit=%1").arg(voltageLimit)});

        QTEST(fieldText(ParamField::Strombereich), "currentText");
        // The limit fields show the plain percentage with a trailing blank, e.g. "80 % ".
        QCOMPARE(fieldText(ParamField::Stromlimit), QStringLiteral("%1 % ").arg(currentLimit));
        QTEST(core::CurrentUnit.get(), "currentUnit");
        QTEST(int(core::CurrentRangeNumber.load()), "currentNumber");
        QTEST(int(core::CurrentDecimals.load()), "currentDecimals");
        QTEST(core::CurrentLimitValue.load(), "currentLimitValue");

        QTEST(fieldText(ParamField::Spannungsbereich), "voltageText");
        QCOMPARE(fieldText(ParamField::Spannungslimit), QStringLiteral("%1 % ").arg(voltageLimit));
        QTEST(core::VoltageUnit.get(), "voltageUnit");
        QTEST(int(core::VoltageRangeNumber.load()), "voltageNumber");
        QTEST(int(core::VoltageDecimals.load()), "voltageDecimals");
        QTEST(core::VoltageLimitValue.load(), "voltageLimitValue");

        // The chart's axes follow the ranges: left current, bottom voltage.
        QFETCH(int, currentNumber);
        QFETCH(int, voltageNumber);
        QFETCH(QString, currentUnit);
        QFETCH(QString, voltageUnit);
        // The axis reaches 2 % beyond both ends of the range number: 10 µA gives -0.2 to 10.2 with
        // increment 1.0. The voltage axis's increment is not checked.
        QCOMPARE(chart->current.min, -0.02 * currentNumber);
        QCOMPARE(chart->current.max, 1.02 * currentNumber);
        QCOMPARE(chart->current.increment, currentNumber / 10.0);
        QCOMPARE(chart->current.title, currentUnit);
        QCOMPARE(chart->voltage.min, -0.02 * voltageNumber);
        QCOMPARE(chart->voltage.max, 1.02 * voltageNumber);
        QCOMPARE(chart->voltage.title, voltageUnit);
    }

    void defaultListsAndKeysOnEmptyIni()
    {
        // With an empty INI, every list and knob comes from the built-in defaults, and the load
        // writes them back to the file.
        loadWith();
        // There are 13 current ranges, so the current range knob's Max below is 12. The same
        // size-minus-one holds for 6 voltages (5), 11 rates (10) and 6 elements (5).
        QCOMPARE(params->Strombereiche.size(), 13);
        QCOMPARE(params->Strombereiche.last(), QStringLiteral("100 mA"));
        QCOMPARE(params->Spannungsbereiche,
                 QStringList({"200 V", "500 V", "1 kV", "2 kV", "5 kV", "10 kV"}));
        QCOMPARE(params->Messraten.size(), 11);
        QCOMPARE(params->Messraten.last(), QStringLiteral("Single"));
        // The blanks inside the quotes of " ~ " are dropped by the list conversion.
        QCOMPARE(params->MessElemente, QStringList({"Aus", "1 +", "1 -", "2 +", "2 -", "~"}));

        // Each entry binds a reference to one knob of params, so the loop checks the loaded
        // objects themselves and not copies.
        const struct {
            const app::TDigiPoti &p;
            qint32 max, min, value;
        } expected[] = {
            {params->PotiStrombereich, 12, 0, 0},
            {params->PotiStromlimit, 100, 0, 80},
            {params->PotiSpannungsbereich, 5, 0, 0},
            {params->PotiSpannungslimit, 100, 0, 80},
            {params->PotiMessrate, 10, 0, 0},
            {params->PotiMesselement, 5, 0, 0},
            {params->PotiSollwertSpannung, 1000, 10, 25},
            {params->PotiStartwertSpannung, 1000, 5, 10},
            {params->PotiSchrittweiteSpannung, 100, 1, 10},
        };
        for (const auto &e : expected) {
            QCOMPARE(e.p.Max, e.max);
            QCOMPARE(e.p.Min, e.min);
            QCOMPARE(e.p.Value, e.value);
        }
        // Both selections load as 1 from an empty INI.
        QCOMPARE(params->AAktiv, 1);
        QCOMPARE(params->DAktiv, 1);

        // Every key went into the file, in the order in which it was read.
        runtime::ReleaseProgramIni();
        // After the release, the file is read raw. Each line is decoded as CP1252 and split on
        // CRLF, and the key is the text before the first '='.
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QStringList keys;
        for (const QString &line : runtime::fromCp1252(f.readAll()).split(QStringLiteral("\r\n")))
            if (line.contains(u'=')) keys.append(line.section(u'=', 0, 0));
        // clang-format off
        const QStringList order{
            "AAktiv", "Strombereiche", "Strombereich", "Stromlimitmax", "Stromlimitmin",
            "StromLimit", "BAktiv", "Spannungsbereiche", "SpannungsBereich", "Spannungslimitmax",
            "Spannungslimitmin", "SpannungsLimit", "CAktiv", "Messraten", "Messrate",
            "MessElemente", "MessElement", "DAktiv",
            "SpannungsSollwertManuellMax", "SpannungsSollwertManuellMin", "SpannungsSollwertManuell",
            "SpannungsStartwertMax", "SpannungsStartwertMin", "SpannungsStartwert",
            "SpannungsSchrittweiteMax", "SpannungsSchrittweiteMin", "SpannungsSchrittweite"};
        // clang-format on
        QCOMPARE(keys, order);
    }

    void setpointTexts_data()
    {
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<int>("sollwert");
        QTest::addColumn<int>("startwert");
        QTest::addColumn<int>("schrittweite");
        QTest::addColumn<QString>("sollwertText");
        QTest::addColumn<QString>("startwertText");
        QTest::addColumn<QString>("schrittweiteText");
        // clang-format off
        QTest::newRow("defaults")          << QChar(u',') << 25   << 10   << 10  << "2 % "   << "1 % "   << "1,0 % ";
        // 999 / 10 shows 99 with the remainder dropped. The step width keeps one decimal: 15 shows
        // as 1,5.
        QTest::newRow("remainder dropped") << QChar(u',') << 999  << 19   << 15  << "99 % "  << "1 % "   << "1,5 % ";
        QTest::newRow("full scale")        << QChar(u',') << 1000 << 1000 << 100 << "100 % " << "100 % " << "10,0 % ";
        // With the point separator, a step width of 1 shows as "0.1 % ".
        QTest::newRow("point separator")   << QChar(u'.') << 25   << 10   << 1   << "2 % "   << "1 % "   << "0.1 % ";
        // clang-format on
    }
    void setpointTexts()
    {
        QFETCH(QChar, separator);
        QFETCH(int, sollwert);
        // The separator is set before loadWith, because the load formats the texts.
        runtime::SetDecimalSeparator(separator);
        QFETCH(int, startwert);
        QFETCH(int, schrittweite);
        loadWith({QStringLiteral("SpannungsSollwertManuell=%1").arg(sollwert),
                  QStringLiteral("SpannungsStartwert=%1").arg(startwert),
                  QStringLiteral("SpannungsSchrittweite=%1").arg(schrittweite),
                  QStringLiteral("SpannungsBereich=1")}); // 500 V
        QTEST(fieldText(ParamField::SollwertSpannung), "sollwertText");
        QTEST(fieldText(ParamField::StartwertSpannung), "startwertText");
        QTEST(fieldText(ParamField::SchrittweiteSpannung), "schrittweiteText");
        // For range index 1 (500 V), the setpoint 25 gives 25 / 10.0 × 500 = 1250.
        QCOMPARE(core::SetpointValue.load(), sollwert / 10.0 * 500);
        // The two values the acquisition thread reads for the ramp.
        QCOMPARE(core::PotiSollwertSpannungValue.load(), sollwert);
        QCOMPARE(core::PotiSchrittweiteSpannungValue.load(), schrittweite);
    }

    // --- Step operations ------------------------------------------------------------------------

    void steps_data()
    {
        // op indexes Ops. start is the knob Value before the step, steps is the count passed to
        // the step method, and expected is the Value after it. commands is what was sent, and
        // knobSelection is the selection the operation leaves.
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<int>("knobSelection");
        const QStringList none;
        // clang-format off
        QTest::newRow("range +1 at 100 mA sends IR12 again") << +Strombereich << 12 << 1 << 12 << QStringList{"IR12"} << 0;
        QTest::newRow("range +2")                 << +Strombereich << 3 << 2 << 5 << QStringList{"IR5"} << 0;
        // 3 − 40 is clamped to 0, and IR0 is sent.
        QTest::newRow("range far below zero")     << +Strombereich << 3 << -40 << 0 << QStringList{"IR0"} << 0;
        QTest::newRow("range zero steps")         << +Strombereich << 4 << 0 << 4 << QStringList{"IR4"} << 0;
        QTest::newRow("voltage range past end")   << +Spannungsbereich << 5 << 3 << 5 << QStringList{"VR5"} << 0;
        QTest::newRow("rate past end")            << +Messrate << 10 << 1 << 10 << QStringList{"RR10"} << 0;
        QTest::newRow("element to ~")             << +Messelement << 4 << 1 << 5 << QStringList{"BR5"} << 1;
        QTest::newRow("setpoint")                 << +Sollwert << 25 << 5 << 30 << QStringList{"S30"} << 0;
        // The setpoint is clamped to Max 1000, and its command carries the clamped value.
        QTest::newRow("setpoint past Max")        << +Sollwert << 1000 << 1 << 1000 << QStringList{"S1000"} << 0;
        // 12 − 5 would be 7, below Min 10, so the value stops at 10.
        QTest::newRow("setpoint stops at Min")    << +Sollwert << 12 << -5 << 10 << QStringList{"S10"} << 0;
        // The limits, the start value and the step width change only the knob and send no command.
        QTest::newRow("current limit past Max")   << +Stromlimit << 95 << 10 << 100 << none << 1;
        QTest::newRow("voltage limit to zero")    << +Spannungslimit << 3 << -5 << 0 << none << 1;
        QTest::newRow("start value stops at Min") << +Startwert << 6 << -3 << 5 << none << 1;
        // The step width's Min is 1, so 2 − 5 stops there.
        QTest::newRow("step width never zero")    << +Schrittweite << 2 << -5 << 1 << none << 2;
        // 99 + 2147483647 would overflow qint32; the step still ends at Max 100.
        QTest::newRow("huge step, no overflow")   << +Schrittweite << 99 << 2147483647 << 100 << none << 2;
        // clang-format on
    }
    void steps()
    {
        QFETCH(int, op);
        QFETCH(int, start);
        QFETCH(int, steps);
        // Selections start outside 0..2 so that each operation's own setting shows.
        loadWith({"AAktiv=5", "BAktiv=5", "CAktiv=5", "DAktiv=5"});
        // Ops[op] holds member pointers into TestParameters: the knob, its step method and the
        // selection field that the operation sets.
        const KnobOp &k = Ops[op];
        ((*params).*k.poti).Value = start;
        ((*params).*k.step)(steps);
        QTEST(((*params).*k.poti).Value, "expected");
        QTEST(sentCommands, "commands");
        QTEST((*params).*k.selection, "knobSelection");
        // The acquisition thread's copies of the two ramp values follow at once.
        QCOMPARE(core::PotiSollwertSpannungValue.load(), params->PotiSollwertSpannung.Value);
        QCOMPARE(core::PotiSchrittweiteSpannungValue.load(),
                 params->PotiSchrittweiteSpannung.Value);
    }

    void limitStepWritesIniKey_data()
    {
        QTest::addColumn<bool>("current");
        QTest::newRow("current limit") << true;
        QTest::newRow("voltage limit") << false;
    }
    // The load selects current index 0 (10 µA) and voltage index 5 (10 kV).
    void limitStepWritesIniKey()
    {
        QFETCH(bool, current);
        loadWith({QStringLiteral("Strombereich=0"), QStringLiteral("SpannungsBereich=5")});
        if (current)
            params->StepStromlimit(5);
        else
            params->StepSpannungslimit(-30);
        // Shown and derived at once, without waiting for the unit.
        if (current) {
            QCOMPARE(fieldText(ParamField::Stromlimit), QStringLiteral("85 % "));
            // The default limit 80 plus 5 steps gives 85, and 10 × 85 % = 8.5.
            QCOMPARE(core::CurrentLimitValue.load(), 8.5);
        } else {
            QCOMPARE(fieldText(ParamField::Spannungslimit), QStringLiteral("50 % "));
            // 80 − 30 gives 50 %, and 10 × 50 % = 5.0.
            QCOMPARE(core::VoltageLimitValue.load(), 5.0);
        }
        QVERIFY(sentCommands.isEmpty());

        // The new limit survives a restart: a fresh load from the file finds it.
        runtime::ReleaseProgramIni();
        // A new TestParameters with null arguments loads from the same file. The limit that was
        // not stepped keeps its default of 80.
        TestParameters again(nullptr, nullptr);
        again.load();
        QCOMPARE(again.PotiStromlimit.Value, current ? 85 : 80);
        QCOMPARE(again.PotiSpannungslimit.Value, current ? 80 : 50);
    }

    void stepsIgnoredWhileEnding()
    {
        loadWith();
        // With ProgramEnding set, every knob step returns without sending a command, clearing the
        // chart or moving a knob or selection. All values stay at the empty INI's defaults.
        runtime::ProgramEnding.store(true);
        for (const KnobOp &k : Ops)
            ((*params).*k.step)(1);
        QVERIFY(sentCommands.isEmpty());
        QVERIFY(chart->cleared.isEmpty());
        QCOMPARE(params->PotiStrombereich.Value, 0);
        QCOMPARE(params->PotiStromlimit.Value, 80);
        QCOMPARE(params->PotiSollwertSpannung.Value, 25);
        QCOMPARE(params->AAktiv, 1);
        QCOMPARE(params->DAktiv, 1);
        // Selections and the display still work.
        params->CycleDAktiv();
        QCOMPARE(params->DAktiv, 2);
    }

    // --- Refresh side effects -------------------------------------------------------------------

    void unitChangeClearsSeries_data()
    {
        QTest::addColumn<bool>("current");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QList<ChartSeries>>("cleared");
        // Clearing follows the unit, not the index. 10 µA to 20 µA keeps the unit and clears
        // nothing; 500 µA to 1 mA changes the unit and clears all three series.
        QTest::newRow("10 µA to 20 µA keeps everything") << true << 0 << 1 << QList<ChartSeries>{};
        QTest::newRow("500 µA to 1 mA clears all three") << true << 5 << 6 << AllThree;
        QTest::newRow("1 mA to 500 µA clears all three") << true << 6 << 5 << AllThree;
        QTest::newRow("same range again") << true << 6 << 6 << QList<ChartSeries>{};
        QTest::newRow("200 V to 500 V keeps everything") << false << 0 << 1 << QList<ChartSeries>{};
        QTest::newRow("500 V to 1 kV clears all three") << false << 1 << 2 << AllThree;
    }
    void unitChangeClearsSeries()
    {
        QFETCH(bool, current);
        QFETCH(int, from);
        QFETCH(int, to);
        loadWith(
            {QStringLiteral("%1=%2")
                 .arg(current ? QStringLiteral("Strombereich") : QStringLiteral("SpannungsBereich"))
                 .arg(from)});
        // The new index is set first and applied by RefreshParameterDisplay. chart->cleared
        // records what that refresh cleared.
        if (current)
            params->setStrombereichValue(to);
        else
            params->setSpannungsbereichValue(to);
        params->RefreshParameterDisplay();
        QTEST(chart->cleared, "cleared");
    }

    // --- Guards against values outside the lists --------------------------------------------

    void indexOutsideListIsLimited_data()
    {
        QTest::addColumn<QStringList>("ini");
        QTest::addColumn<int>("answer"); // -1: no answer of the unit
        QTest::addColumn<QString>("currentText");
        QTest::addColumn<QString>("elementText");
        QTest::addColumn<QString>("rateText");
        // clang-format off
        QTest::newRow("INI indexes past the end")
            << QStringList{"Strombereich=40", "MessElement=9", "Messrate=99"} << -1
            << "100 mA" << "~" << "Single";
        // Negative INI indexes are raised to 0, the first entry of each list.
        QTest::newRow("INI indexes below zero")
            << QStringList{"Strombereich=-3", "MessElement=-1", "Messrate=-7"} << -1
            << "10 µA" << "Aus" << "1 aus 1";
        // An answer of 999 passed to the setters gives the same last entries as past-the-end INI
        // indexes.
        QTest::newRow("unit answers past the end") << QStringList{} << 999
            << "100 mA" << "~" << "Single";
        QTest::newRow("unit answers below zero") << QStringList{} << -5
            << "10 µA" << "Aus" << "1 aus 1";
        // clang-format on
    }
    void indexOutsideListIsLimited()
    {
        QFETCH(QStringList, ini);
        QFETCH(int, answer);
        loadWith(ini);
        // Without an answer, only the INI load is checked. Otherwise the same index goes to all
        // three setters before a refresh.
        if (answer != -1) {
            params->setStrombereichValue(answer);
            params->setMesselementValue(answer);
            params->setMessrateValue(answer);
            params->RefreshParameterDisplay();
        }
        QTEST(fieldText(ParamField::Strombereich), "currentText");
        QTEST(fieldText(ParamField::Messelement), "elementText");
        QTEST(fieldText(ParamField::Messrate), "rateText");
        QVERIFY(params->PotiStrombereich.Value >= 0 &&
                params->PotiStrombereich.Value <= params->PotiStrombereich.Max);
        // The next knob step starts from the limited index.
        const qint32 limited = params->PotiStrombereich.Value;
        params->StepStrombereich(-1);
        // The step down starts from the limited index: 12 sends IR11, while 0 stays at IR0 through
        // qMax.
        QCOMPARE(sentCommands.last(), QStringLiteral("IR%1").arg(qMax(limited - 1, 0)));
    }

    void unusableListsGiveSaneValues_data()
    {
        QTest::addColumn<QString>("currentList");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QStringList>("commands"); // of a step up and a step down
        // clang-format off
        QTest::newRow("empty list")           << ""                   << ""               << ""
                                              << QStringList{"IR0", "IR0"};
        // Index 3 is limited to 1, the last of the two entries. "Aus" has no digits, so the row
        // expects the whole entry as the unit. A step up stays at 1 (IR1), and a step down goes to
        // 0.
        QTest::newRow("range without digits") << "\"mA\",\"Aus\""     << "Aus"            << "Aus"
                                              << QStringList{"IR1", "IR0"};
        // The number does not fit, so the range number stays 0 while "mA" is still the unit. With
        // a single entry, both steps send IR0.
        QTest::newRow("number too large")     << "\"99999999999 mA\"" << "99999999999 mA" << "mA"
                                              << QStringList{"IR0", "IR0"};
        // clang-format on
    }
    void unusableListsGiveSaneValues()
    {
        QFETCH(QString, currentList);
        loadWith({QStringLiteral("Strombereiche=") + currentList, QStringLiteral("Strombereich=3"),
                  QStringLiteral("MessElement=5")});
        QTEST(fieldText(ParamField::Strombereich), "shown");
        QTEST(core::CurrentUnit.get(), "unit");
        // The range number is 0 in every row, so the limit value is 0.0 as well.
        QCOMPARE(core::CurrentRangeNumber.load(), 0);
        QCOMPARE(core::CurrentLimitValue.load(), 0.0);
        // The axis keeps a finite, non-empty range and a positive increment.
        QVERIFY(chart->current.increment > 0);
        QVERIFY(std::isfinite(chart->current.min) && chart->current.min < chart->current.max);

        params->StepStrombereich(1);
        params->StepStrombereich(-1);
        QTEST(sentCommands, "commands");
    }
};

// QTEST_MAIN supplies main, which creates the application object and runs the private slots in
// order, each data row separately.
QTEST_MAIN(TstTestParameters)
#include "tst_testparameters.moc"
