#pragma once
// What the remote control sees of the station and asks of it. The UI thread publishes a
// snapshot of the state; the server thread answers queries from the newest one without
// waiting for anything. Changes are actions the UI thread carries out through the same
// operations as the panel and the keys; their outcome comes back to the server thread.
#include "formats/seriescurve.h"

#include <QString>
#include <QStringList>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace remote
{

// A setting with its bounds (list index or knob value).
struct Setting {
    qint32 value = 0, min = 0, max = 0;
};

struct Snapshot {
    bool remote = false;     // a client holds the station in remote
    bool allowed = false;    // the operator lets a client take it
    bool measuring = false;  // a series runs
    quint64 seriesEnded = 0; // series that ended since the program started
    QString maker, model, serial, version;

    Setting element, currentRange, voltageRange, rate; // list indexes
    QStringList elements, currentRanges, voltageRanges, rates;
    Setting currentLimit, voltageLimit;      // percent of the range
    Setting setpoint, startValue, stepWidth; // tenths of a percent
    qint32 mode = 0;                         // 0 manual setpoint, 1/2 autostart ramp

    QString verdict = QStringLiteral("NONE"); // overall: PASS, FAIL, NONE
    QString limitsVerdict = QStringLiteral("NONE"), referenceVerdict = QStringLiteral("NONE");
    QString reason; // why not PASS (German, as the main window says it)
    // Volts, amperes, ohms; NaN where not reached.
    double uAtIref = std::numeric_limits<double>::quiet_NaN();
    double iLeak = std::numeric_limits<double>::quiet_NaN();
    double alpha = std::numeric_limits<double>::quiet_NaN();
    double rDyn = std::numeric_limits<double>::quiet_NaN();
    double uLeak = std::numeric_limits<double>::quiet_NaN();
    std::shared_ptr<const formats::SeriesCurve> curve;
    QString lastRow; // the last stored series' results row, CSV
    QString elementId, recipe;
};

struct Action {
    enum Kind {
        Element,
        CurrentRange,
        VoltageRange,
        Rate,
        CurrentLimit,
        VoltageLimit,
        Setpoint,
        StartValue,
        StepWidth,
        Mode,
        Initiate,
        Abort,
        Store,
        Reset,
        Remote,
        Local,
        ElementId,
        Recipe,
    };
    Action(Kind k, qint64 v = 0, QString t = {}) : kind(k), value(v), text(std::move(t)) {}
    Kind kind;
    qint64 value = 0;
    QString text;
};

// The outcome of an action: 0 done, else an SCPI error number with its detail.
struct Outcome {
    int error = 0;
    QString detail;
    qint64 value = 0; // INITiate: the count of ended series at the start
};

class Station
{
public:
    virtual ~Station() = default;
    // Any thread; never null once the server runs.
    virtual std::shared_ptr<const Snapshot> snapshot() const = 0;
    // Any thread: the action is carried out on the UI thread, `done` is called there after it.
    virtual void perform(const Action &a, std::function<void(Outcome)> done) = 0;
    // The server thread: stops the unit at once, without waiting for the UI thread.
    virtual void abortNow() = 0;
};

} // namespace remote
