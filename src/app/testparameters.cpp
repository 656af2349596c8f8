/*
 * Holds the operator's test parameters as TDigiPoti knobs read from INI section "Programm" and
 * turns them into shared core values, panel texts and chart axes. load reads the lists and knob
 * values, then RefreshParameterDisplay bounds the list indexes, derives unit, range number,
 * decimals and limit for current and voltage, and publishes element, polarity, AC mode, autostart
 * and setpoint to core atomics. Knob turns move one knob by a signed step count inside its bounds.
 * Ranges, rate, element and the manual setpoint go to the test unit as commands, and the other
 * knobs refresh at once.
 */
#include "app/testparameters.h"

#include "app/einstellungenpanel.h"
#include "app/rangevalues.h"
#include "core/chartinterface.h"
#include "core/hooks.h"
#include "core/sharedstate.h"
#include "runtime/environment.h"
#include "runtime/programini.h"
#include "runtime/strings.h"

namespace app {

namespace {
const QString Section = QStringLiteral("Programm");

const QString DefaultStrombereiche = QStringLiteral(
    "\"10 µA\",\"20 µA\",\"50 µA\",\"100 µA\",\"200 µA\",\"500 µA\",\"1 mA\",\"2 mA\",\"5 mA\","
    "\"10 mA\",\"20 mA\",\"50 mA\",\"100 mA\"");
const QString DefaultSpannungsbereiche =
    QStringLiteral("\"200 V\",\"500 V\",\"1 kV\",\"2 kV\",\"5 kV\",\"10 kV\"");
const QString DefaultMessraten = QStringLiteral(
    "\"1 aus 1\",\"1 aus 2\",\"1 aus 3\",\"1 aus 4\",\"1 aus 5\",\"1 aus 6\",\"1 aus 7\","
    "\"1 aus 8\",\"1 aus 9\",\"1 aus 10\",\"Single\"");
const QString DefaultMessElemente =
    QStringLiteral("\"Aus\",\"1 +\",\"1 -\",\"2 +\",\"2 -\",\" ~ \"");

// Positions in the default element list: 2 and 4 are the two negative elements and 5 the AC
// element. An INI with another list is still compared against these numbers.
constexpr qint32 ElementNegative1 = 2;
constexpr qint32 ElementNegative2 = 4;
constexpr qint32 ElementAc = 5;

qint32 readInt(const QString &key, qint32 def)
{
    return runtime::ParamReadInteger(Section, key, def);
}

// Reads Max, Min and Value as stored, with nothing checked against the others; stepPoti bounds
// them on the next turn.
void readPoti(TDigiPoti &p, const QString &maxKey, qint32 maxDef, const QString &minKey,
              qint32 minDef, const QString &valueKey, qint32 valueDef)
{
    p.Max = readInt(maxKey, maxDef);
    p.Min = readInt(minKey, minDef);
    p.Value = readInt(valueKey, valueDef);
}

// The list indexes stop at zero. The limits and setpoints stop at their Min from the INI (never
// below zero): a step width of zero would stall the autostart ramp, and a setpoint below its
// Min is one the station's set-up has ruled out.
qint32 lowerBound(const TDigiPoti &p, bool isListIndex)
{
    // Example: a setpoint with Min 10 stops at 10, a Min of -5 stops at 0, and a list index always
    // stops at 0.
    return isListIndex ? 0 : qMax<qint32>(p.Min, 0);
}

// Inside the bounds the step is taken; past them the value stops at the bound in the direction
// of the step. A value that already lies outside (an edited INI) is brought back to the
// nearer bound rather than jumping to the far one.
void stepPoti(TDigiPoti &p, qint32 steps, bool isListIndex)
{
    const qint64 lower = lowerBound(p, isListIndex);
    // Raising upper to lower keeps qBound's bounds ordered when the INI has Max below Min, and the
    // 64-bit sum cannot overflow on a large step count. Example: with Min 10 and Max 1000, Value 5
    // and step +1 give 6, held at 10; Value 1005 and step -1 give 1004, held at 1000.
    const qint64 upper = qMax<qint64>(p.Max, lower);
    const qint64 wanted = qint64(p.Value) + steps;
    p.Value = qint32(qBound(lower, wanted, upper));
}

// A list index from an edited INI or a device answer cannot name an item outside its list.
void limitIndex(TDigiPoti &p)
{
    // An empty list has Max -1, so the bound is 0..0 and itemAt then yields an empty text.
    p.Value = qBound<qint32>(0, p.Value, qMax<qint32>(p.Max, 0));
}

QString itemAt(const QStringList &list, const TDigiPoti &p)
{
    return (p.Value >= 0 && p.Value < list.size()) ? list.at(p.Value) : QString();
}

QString percentText(qint32 tenths)
{
    // Integer division of the raw value by 10, truncating, so 25 shows as "2 % ".
    return QString::number(tenths / 10) + QStringLiteral(" % ");
}

struct Axis {
    double min, max, increment;
};

Axis axisFor(qint32 rangeNumber, bool ac)
{
    // A range without a number still gets a usable axis.
    const double n = rangeNumber > 0 ? double(rangeNumber) : 1.0;
    // Example: range number 10 gives -0.2 to 10.2 in steps of 1; in AC mode the axis starts at
    // -10.2 instead.
    return {ac ? -1.02 * n : -0.02 * n, 1.02 * n, n / 10.0};
}
} // namespace

TestParameters::TestParameters(Einstellungen *panel, core::ChartInterface *chart, QObject *parent)
    : QObject(parent), panel_(panel), chart_(chart)
{
}

void TestParameters::readList(const QString &key, const QString &defaultItems, QStringList &list,
                              TDigiPoti &poti)
{
    const QString lines = runtime::CsvToLines(runtime::ParamReadString(Section, key, defaultItems));
    // An empty result gives an empty list rather than one empty item; Max is then -1, so every
    // index later clamps to 0.
    list = lines.isEmpty() ? QStringList() : lines.split(QStringLiteral("\r\n"));
    poti.Max = qint32(list.size()) - 1;
    poti.Min = 0;
}

void TestParameters::load()
{
    // Each list is read before its index Value, since readList sets only Max and Min. The indexes
    // may still name no item until RefreshParameterDisplay limits them.
    AAktiv = readInt(QStringLiteral("AAktiv"), 1);
    readList(QStringLiteral("Strombereiche"), DefaultStrombereiche, Strombereiche,
             PotiStrombereich);
    PotiStrombereich.Value = readInt(QStringLiteral("Strombereich"), 0);
    readPoti(PotiStromlimit, QStringLiteral("Stromlimitmax"), 100, QStringLiteral("Stromlimitmin"),
             0, QStringLiteral("StromLimit"), 80);

    BAktiv = readInt(QStringLiteral("BAktiv"), 1);
    readList(QStringLiteral("Spannungsbereiche"), DefaultSpannungsbereiche, Spannungsbereiche,
             PotiSpannungsbereich);
    PotiSpannungsbereich.Value = readInt(QStringLiteral("SpannungsBereich"), 0);
    readPoti(PotiSpannungslimit, QStringLiteral("Spannungslimitmax"), 100,
             QStringLiteral("Spannungslimitmin"), 0, QStringLiteral("SpannungsLimit"), 80);

    CAktiv = readInt(QStringLiteral("CAktiv"), 1);
    readList(QStringLiteral("Messraten"), DefaultMessraten, Messraten, PotiMessrate);
    PotiMessrate.Value = readInt(QStringLiteral("Messrate"), 0);
    readList(QStringLiteral("MessElemente"), DefaultMessElemente, MessElemente, PotiMesselement);
    PotiMesselement.Value = readInt(QStringLiteral("MessElement"), 0);

    DAktiv = readInt(QStringLiteral("DAktiv"), 1);
    readPoti(PotiSollwertSpannung, QStringLiteral("SpannungsSollwertManuellMax"), 1000,
             QStringLiteral("SpannungsSollwertManuellMin"), 10,
             QStringLiteral("SpannungsSollwertManuell"), 25);
    readPoti(PotiStartwertSpannung, QStringLiteral("SpannungsStartwertMax"), 1000,
             QStringLiteral("SpannungsStartwertMin"), 5, QStringLiteral("SpannungsStartwert"), 10);
    readPoti(PotiSchrittweiteSpannung, QStringLiteral("SpannungsSchrittweiteMax"), 100,
             QStringLiteral("SpannungsSchrittweiteMin"), 1, QStringLiteral("SpannungsSchrittweite"),
             10);

    RefreshParameterDisplay();
}

void TestParameters::RefreshParameterDisplay()
{
    constexpr auto rel = std::memory_order_release;
    // Indexes are limited first so the texts and range values below come from a real list item.
    for (TDigiPoti *p : {&PotiStrombereich, &PotiSpannungsbereich, &PotiMessrate, &PotiMesselement})
        limitIndex(*p);
    // These are the units before the update, compared further down to decide whether the plotted
    // series still fit.
    const QString unitsBefore[2] = {core::CurrentUnit.get(), core::VoltageUnit.get()};

    // Current and voltage: range text, limit and the values derived from the range.
    struct Side {
        ParamField rangeField, limitField;
        qint32 selection;
        const QStringList &list;
        const TDigiPoti &range, &limit;
        std::atomic<qint32> &number, &decimals;
        core::SharedText &unit;
        std::atomic<double> &limitValue;
    };
    // Index 0 is the current side and 1 the voltage side; derived keeps the same order, which the
    // setpoint and the axes below rely on.
    const Side sides[2] = {
        {ParamField::Strombereich, ParamField::Stromlimit, AAktiv, Strombereiche, PotiStrombereich,
         PotiStromlimit, core::CurrentRangeNumber, core::CurrentDecimals, core::CurrentUnit,
         core::CurrentLimitValue},
        {ParamField::Spannungsbereich, ParamField::Spannungslimit, BAktiv, Spannungsbereiche,
         PotiSpannungsbereich, PotiSpannungslimit, core::VoltageRangeNumber, core::VoltageDecimals,
         core::VoltageUnit, core::VoltageLimitValue},
    };
    RangeValues derived[2];
    for (int i = 0; i < 2; ++i) {
        const Side &s = sides[i];
        const QString rangeText = itemAt(s.list, s.range);
        if (panel_) {
            // Selection 0 highlights the range field, and any other value highlights the limit
            // field.
            panel_->setFieldSelected(s.limitField, s.selection != 0);
            panel_->setFieldSelected(s.rangeField, s.selection == 0);
            panel_->setFieldText(s.rangeField, rangeText);
            panel_->setFieldText(s.limitField,
                                 QString::number(s.limit.Value) + QStringLiteral(" % "));
        }
        derived[i] = DeriveRangeValues(rangeText);
        s.unit.set(derived[i].unit);
        s.number.store(derived[i].number, rel);
        s.limitValue.store(LimitValue(s.limit.Value, derived[i].number), rel);
        s.decimals.store(derived[i].decimals, rel);
    }

    // Mode: rate and element.
    if (panel_) {
        panel_->setFieldSelected(ParamField::Messelement, CAktiv != 0);
        panel_->setFieldSelected(ParamField::Messrate, CAktiv == 0);
    }
    const qint32 element = PotiMesselement.Value;
    core::Messelement.store(element, rel);
    // Negative polarity and AC mode come from the element index alone, not from its text.
    core::NegativePolarity.store(element == ElementNegative1 || element == ElementNegative2, rel);
    const bool ac = element == ElementAc;
    // exchange returns the previous mode, so the scope set-up is flagged only when AC mode
    // actually flips, not on every refresh.
    if (core::AcMode.exchange(ac, std::memory_order_acq_rel) != ac)
        core::ScopeSetupChanged.store(true, rel);
    if (panel_) {
        panel_->setFieldText(ParamField::Messelement, itemAt(MessElemente, PotiMesselement));
        panel_->setFieldText(ParamField::Messrate, itemAt(Messraten, PotiMessrate));
    }

    // Setpoint mode; a DAktiv outside 0..2 leaves everything as it is.
    if (DAktiv >= 0 && DAktiv <= 2) {
        if (panel_) {
            panel_->setFieldSelected(ParamField::SollwertSpannung, DAktiv == 0);
            panel_->setFieldSelected(ParamField::StartwertSpannung, DAktiv == 1);
            panel_->setFieldSelected(ParamField::SchrittweiteSpannung, DAktiv == 2);
            panel_->setLabelSelected(SetpointLabel::Manuell, DAktiv == 0);
            panel_->setLabelSelected(SetpointLabel::Autostart, DAktiv != 0);
            panel_->setLabelSelected(SetpointLabel::Schritte, DAktiv != 0);
        }
        // Autostart is on for the start-value and step-width selections (1 and 2) and off for the
        // manual setpoint.
        core::Autostart.store(DAktiv != 0, rel);
    }

    // Value divided by 10 times the voltage range number: Value 25 with range number 10 stores
    // 25.0.
    core::SetpointValue.store(double(PotiSollwertSpannung.Value) / 10.0 * double(derived[1].number),
                              rel);
    publishSetpoints();

    if (panel_) {
        panel_->setFieldText(ParamField::SollwertSpannung, percentText(PotiSollwertSpannung.Value));
        panel_->setFieldText(ParamField::StartwertSpannung,
                             percentText(PotiStartwertSpannung.Value));
        // The step width is shown as Value / 10 with one decimal, so Value 10 shows as 1 with one
        // decimal.
        panel_->setFieldText(ParamField::SchrittweiteSpannung,
                             runtime::FloatToStrDec(PotiSchrittweiteSpannung.Value / 10.0, 1) +
                                 QStringLiteral(" % "));
    }

    // A changed unit also clears the limit series, which a plain range step keeps.
    if (derived[0].unit != unitsBefore[0] || derived[1].unit != unitsBefore[1]) clearSeries(true);

    if (chart_) {
        const Axis current = axisFor(derived[0].number, ac);
        chart_->setCurrentAxis(current.min, current.max, current.increment, derived[0].unit);
        const Axis voltage = axisFor(derived[1].number, ac);
        chart_->setVoltageAxis(voltage.min, voltage.max, voltage.increment, derived[1].unit);
    }
}

void TestParameters::publishSetpoints()
{
    // These are the raw knob values for the acquisition thread; the start value is not among them.
    core::PotiSollwertSpannungValue.store(PotiSollwertSpannung.Value, std::memory_order_release);
    core::PotiSchrittweiteSpannungValue.store(PotiSchrittweiteSpannung.Value,
                                              std::memory_order_release);
}

void TestParameters::sendValue(const char *command, qint32 value)
{
    // The command letters are followed by the decimal value, so "IR" and 3 give "IR3".
    core::SendCommand(QString::fromLatin1(command) + QString::number(value));
}

void TestParameters::clearSeries(bool withGrenzen)
{
    // Without a chart there is nothing to clear. The XY and curve series always go, and the limit
    // series only when asked.
    if (!chart_) return;
    chart_->clearSeries(core::ChartSeries::XY);
    if (withGrenzen) chart_->clearSeries(core::ChartSeries::Grenzen);
    chart_->clearSeries(core::ChartSeries::Kennlinie);
}

// --- Knob turns -------------------------------------------------------------------------------
// Ranges, rate, element and the manual setpoint only send the command: the display follows the
// test unit's answer, which carries the value it has taken.

void TestParameters::StepStrombereich(qint32 steps)
{
    // Once the program is ending, these knob turns send no command and change nothing.
    if (runtime::ProgramEnding.load(std::memory_order_acquire)) return;
    // Turning selects this knob's range field. The new index goes to the unit, and the plotted XY
    // and curve series are dropped while the limits stay.
    AAktiv = 0;
    stepPoti(PotiStrombereich, steps, true);
    sendValue("IR", PotiStrombereich.Value);
    clearSeries(false);
}

void TestParameters::StepSpannungsbereich(qint32 steps)
{
    if (runtime::ProgramEnding.load(std::memory_order_acquire)) return;
    BAktiv = 0;
    stepPoti(PotiSpannungsbereich, steps, true);
    sendValue("VR", PotiSpannungsbereich.Value);
    clearSeries(false);
}

void TestParameters::StepStromlimit(qint32 steps)
{
    if (runtime::ProgramEnding.load(std::memory_order_acquire)) return;
    // A limit turn sends nothing to the unit. The display and derived limit value are refreshed at
    // once, and the new value is stored under key "Stromlimit".
    AAktiv = 1;
    stepPoti(PotiStromlimit, steps, false);
    RefreshParameterDisplay();
    runtime::ParamWriteInteger(Section, QStringLiteral("Stromlimit"), PotiStromlimit.Value);
}

void TestParameters::StepSpannungslimit(qint32 steps)
{
    if (runtime::ProgramEnding.load(std::memory_order_acquire)) return;
    BAktiv = 1;
    stepPoti(PotiSpannungslimit, steps, false);
    RefreshParameterDisplay();
    runtime::ParamWriteInteger(Section, QStringLiteral("Spannungslimit"), PotiSpannungslimit.Value);
}

void TestParameters::StepMessrate(qint32 steps)
{
    if (runtime::ProgramEnding.load(std::memory_order_acquire)) return;
    CAktiv = 0;
    // Rate changes leave the plotted series in place, unlike range changes.
    stepPoti(PotiMessrate, steps, true);
    sendValue("RR", PotiMessrate.Value);
}

void TestParameters::StepMesselement(qint32 steps)
{
    if (runtime::ProgramEnding.load(std::memory_order_acquire)) return;
    CAktiv = 1;
    stepPoti(PotiMesselement, steps, true);
    sendValue("BR", PotiMesselement.Value);
}

void TestParameters::StepSollwert(qint32 steps)
{
    if (runtime::ProgramEnding.load(std::memory_order_acquire)) return;
    DAktiv = 0;
    stepPoti(PotiSollwertSpannung, steps, false);
    // The new raw setpoint reaches the acquisition thread before the command is sent.
    publishSetpoints();
    sendValue("S", PotiSollwertSpannung.Value);
}

void TestParameters::StepStartwert(qint32 steps)
{
    if (runtime::ProgramEnding.load(std::memory_order_acquire)) return;
    DAktiv = 1;
    // The start value is neither sent nor published; it only changes the panel.
    stepPoti(PotiStartwertSpannung, steps, false);
    RefreshParameterDisplay();
}

void TestParameters::StepSchrittweite(qint32 steps)
{
    if (runtime::ProgramEnding.load(std::memory_order_acquire)) return;
    DAktiv = 2;
    stepPoti(PotiSchrittweiteSpannung, steps, false);
    publishSetpoints();
    RefreshParameterDisplay();
}

// --- Knob pushes ------------------------------------------------------------------------------

void TestParameters::ToggleAAktiv()
{
    // Flips between 0 and 1; a 2 read from the INI becomes 1.
    AAktiv = (AAktiv + 1) % 2;
    RefreshParameterDisplay();
}

void TestParameters::ToggleBAktiv()
{
    BAktiv = (BAktiv + 1) % 2;
    RefreshParameterDisplay();
}

void TestParameters::ToggleCAktiv()
{
    CAktiv = (CAktiv + 1) % 2;
    RefreshParameterDisplay();
}

void TestParameters::CycleDAktiv()
{
    // Cycles 0, 1, 2 and back to 0; a larger non-negative value from the INI lands back inside
    // that range.
    DAktiv = (DAktiv + 1) % 3;
    RefreshParameterDisplay();
}

// --- Answers of the test unit -----------------------------------------------------------------

void TestParameters::setStrombereichValue(qint32 v)
{
    PotiStrombereich.Value = v;
    // The index is clamped at once, so itemAt finds an item even before the refresh.
    limitIndex(PotiStrombereich);
}

void TestParameters::setSpannungsbereichValue(qint32 v)
{
    PotiSpannungsbereich.Value = v;
    limitIndex(PotiSpannungsbereich);
}

void TestParameters::setMessrateValue(qint32 v)
{
    PotiMessrate.Value = v;
    limitIndex(PotiMessrate);
}

void TestParameters::setMesselementValue(qint32 v)
{
    PotiMesselement.Value = v;
    limitIndex(PotiMesselement);
}

void TestParameters::setSollwertValue(qint32 v)
{
    // Unlike the list indexes, this value is not bounded; it is published at once so the
    // acquisition thread uses the unit's value.
    PotiSollwertSpannung.Value = v;
    publishSetpoints();
}

} // namespace app
