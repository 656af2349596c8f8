/*
 * Sets up each test-parameter test with a temporary directory, cleared shared state, a comma
 * decimal separator, a SendCommand hook that appends every command to sentCommands, and a fresh
 * panel, recording chart and TestParameters wired to both. setUp must run first and tearDown after
 * each test; tearDown destroys params before the panel and chart it was given, then releases the
 * program INI. loadWith writes an INI, points the runtime at it, loads the parameters, then
 * empties sentCommands and the chart's cleared list. Ops lets a test drive any knob through member
 * pointers, indexed by Op.
 */
#pragma once
// Shared set-up of the test-parameter tests: a program INI in a temporary folder, the panel,
// a chart that records what it is asked, and the commands sent through the SendCommand hook.
#include "app/einstellungenpanel.h"
#include "app/testparameters.h"
#include "core/chartinterface.h"
#include "core/hooks.h"
#include "core/sharedstate.h"
#include "runtime/codec1252.h"
#include "runtime/environment.h"
#include "runtime/formats.h"
#include "runtime/programini.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace paramtest {

using app::ParamField;
using app::SetpointLabel;
using app::TestParameters;
using core::ChartSeries;

// Draws nothing: it keeps the last axis set on each side and every series it was asked to clear,
// so tests can compare what TestParameters asked of the chart.
class RecordingChart : public core::ChartInterface
{
public:
    struct Axis {
        double min = 0, max = 0, increment = 0;
        QString title;
    };
    // Series in the order clearSeries received them; duplicates stay, so repeated clears can be
    // counted.
    QList<ChartSeries> cleared;
    Axis current, voltage;
    int currentAxisSets = 0; // one per RefreshParameterDisplay

    void clearSeries(ChartSeries s) override { cleared.append(s); }
    void setCurrentAxis(double min, double max, double increment, const QString &title) override
    {
        current = {min, max, increment, title};
        ++currentAxisSets;
    }
    void setVoltageAxis(double min, double max, double increment, const QString &title) override
    {
        voltage = {min, max, increment, title};
    }
};

// Inline, so the hook set in setUp and every test share one list; setUp and loadWith clear it.
inline QStringList sentCommands;

// The nine knob operations: the step, the parameter it moves and the knob selection it sets.
struct KnobOp {
    // Member pointers, applied as params.get()->*poti, so one table serves any TestParameters
    // instance.
    void (TestParameters::*step)(qint32);
    app::TDigiPoti TestParameters::*poti;
    qint32 TestParameters::*selection;
};
// Indexes into Ops: the enumerators follow the rows' order, so Ops[Sollwert] is the setpoint row;
// reordering one without the other mismatches them.
enum Op {
    Strombereich,
    Stromlimit,
    Spannungsbereich,
    Spannungslimit,
    Messrate,
    Messelement,
    Sollwert,
    Startwert,
    Schrittweite
};
// Current range and limit share selection A, voltage range and limit B, rate and element C, and
// the three setpoint steps D.
inline const KnobOp Ops[] = {
    {&TestParameters::StepStrombereich, &TestParameters::PotiStrombereich, &TestParameters::AAktiv},
    {&TestParameters::StepStromlimit, &TestParameters::PotiStromlimit, &TestParameters::AAktiv},
    {&TestParameters::StepSpannungsbereich, &TestParameters::PotiSpannungsbereich,
     &TestParameters::BAktiv},
    {&TestParameters::StepSpannungslimit, &TestParameters::PotiSpannungslimit,
     &TestParameters::BAktiv},
    {&TestParameters::StepMessrate, &TestParameters::PotiMessrate, &TestParameters::CAktiv},
    {&TestParameters::StepMesselement, &TestParameters::PotiMesselement, &TestParameters::CAktiv},
    {&TestParameters::StepSollwert, &TestParameters::PotiSollwertSpannung, &TestParameters::DAktiv},
    {&TestParameters::StepStartwert, &TestParameters::PotiStartwertSpannung,
     &TestParameters::DAktiv},
    {&TestParameters::StepSchrittweite, &TestParameters::PotiSchrittweiteSpannung,
     &TestParameters::DAktiv},
};

// RangeStepClears is AllThree without Grenzen.
inline const QList<ChartSeries> AllThree{ChartSeries::XY, ChartSeries::Grenzen,
                                         ChartSeries::Kennlinie};
inline const QList<ChartSeries> RangeStepClears{ChartSeries::XY, ChartSeries::Kennlinie};

class ParamFixture
{
protected:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<app::Einstellungen> panel;
    std::unique_ptr<RecordingChart> chart;
    std::unique_ptr<TestParameters> params;

    // QVERIFY returns from setUp on an invalid temporary directory, leaving the panel, chart and
    // params unset.
    void setUp()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        // Process-wide settings are reset so each test starts from the same values whatever an
        // earlier test left.
        runtime::ProgramEnding.store(false);
        runtime::SetDecimalSeparator(u',');
        core::ResetSharedState();
        sentCommands.clear();
        // The hook is set before TestParameters is built, so anything sent from then on,
        // construction included, lands in sentCommands.
        core::hooks::sendCommand().set([](const QString &c) { sentCommands.append(c); });
        panel = std::make_unique<app::Einstellungen>();
        chart = std::make_unique<RecordingChart>();
        // params is given raw pointers to the panel and chart; tearDown resets it first so it
        // never outlives them.
        params = std::make_unique<TestParameters>(panel.get(), chart.get());
    }

    void tearDown()
    {
        params.reset();
        panel.reset();
        chart.reset();
        core::hooks::sendCommand().reset();
        runtime::ReleaseProgramIni();
        runtime::ProgramEnding.store(false);
        runtime::SetDecimalSeparator(u',');
    }

    // dir is dereferenced unchecked, so this is only valid after setUp has made it.
    QString iniPath() const { return dir->filePath(QStringLiteral("TALVEK.INI")); }

    // A program INI with the given lines in section Programm, then the parameters loaded;
    // what the load sent and cleared is forgotten.
    void loadWith(const QStringList &programLines = {})
    {
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Lines are joined with CRLF and the text ends in CRLF before Windows-1252 encoding; with
        // no lines the file holds only the header and an empty line.
        const QString text = QStringLiteral("[PROGRAMM]\r\n") +
                             programLines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
        f.write(runtime::toCp1252(text));
        f.close();
        // The previous INI is released before the new path is set, so the load reads this file
        // rather than what an earlier loadWith left.
        runtime::ReleaseProgramIni();
        runtime::SetProgramIniFile(iniPath());
        params->load();
        sentCommands.clear();
        chart->cleared.clear();
    }

    QString fieldText(ParamField f) const { return panel->field(f)->text(); }
    QColor background(ParamField f) const
    {
        // selected() compares this Base colour with Einstellungen::selectedColor().
        return panel->field(f)->palette().color(QPalette::Base);
    }
    bool selected(ParamField f) const
    {
        return background(f) == app::Einstellungen::selectedColor();
    }
    bool labelSelected(SetpointLabel l) const
    {
        // Labels show selection in their WindowText colour, fields in their Base background.
        return panel->setpointLabel(l)->palette().color(QPalette::WindowText) ==
               app::Einstellungen::selectedColor();
    }
};

} // namespace paramtest

// Lets ParamField and ChartSeries be used in QTest data columns and QVariant.
Q_DECLARE_METATYPE(app::ParamField)
Q_DECLARE_METATYPE(core::ChartSeries)
