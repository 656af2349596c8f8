#pragma once
// Program-wide flags and values shared by the UI thread and the acquisition thread.
//
// There are no locks between the two threads: every value is an atomic with one writer (named
// beside it; a second writer is named where the program allows one at a quiet moment). Write
// with std::memory_order_release and read with std::memory_order_acquire (the default seq_cst
// of a plain `=` or load() is correct too, only stronger). ProgramEnding is
// runtime::ProgramEnding. Beimmessen, LimitStop and ScopeSetupChanged wake the acquisition
// thread's idle wait when they change (acquisitionwake.h). The sample ring and its publication rule
// are in samples.h and publication.h.
#include "core/acquisitionwake.h"
#include "core/curvewindow.h"
#include "core/sharedtext.h"

#include <QtGlobal>
#include <atomic>
#include <cstdint>

namespace core
{

// --- Instruments -----------------------------------------------------------------------------

// Writer: device link (answers "Z0", "Z1", "ZE", "ZF"); main-window creation clears it.
// Readers: acquisition thread, RunLoop's lamp, operator commands.
extern WakingFlag Beimmessen;
// Writer: InitScope on the UI thread, before the acquisition thread exists.
extern std::atomic<bool> ScopeReady;
// Writer: acquisition thread (clears at its start, sets at its end); main-window creation sets
// it before any thread exists. Reader: ShutdownSequence.
extern std::atomic<bool> HS3ThreadEnded;

// --- Acquisition and display -----------------------------------------------------------------

// Writer: acquisition thread (publishSampleSet sets it, the thread's end clears it).
// Reader: the plot step, which takes it with takeNewSampleSet (see publication.h).
extern std::atomic<bool> NewData;
// Writer: curve display (ApplyChartSettings, click on the chart, pictures and print-outs).
extern std::atomic<bool> LiveDisplay;
// Writer: acquisition thread (publishSampleSet). Second writer: the series start resets it to
// -1 while nothing is being measured. -1 = nothing published.
extern std::atomic<qint32> LastSampleIndex;
// Writer: acquisition thread (publishSampleSet). Second writers: the series start and the
// "Kennlinie" switch reset it to -1; publishSampleSet never undoes such a reset. Carries the
// published window's place in the curve arrays as well (curvewindow.h).
extern CurveIndex CurveLastIndex;
// Writer: acquisition thread sets it on a limit violation. Second writer: the series start
// clears it (operator commands).
extern WakingFlag LimitStop;
// The violating record's maximum point (display units) of the last limit stop. Writer:
// acquisition thread, before it sets LimitStop; readers load them after seeing LimitStop set.
extern std::atomic<double> LimitStopVoltage;
extern std::atomic<double> LimitStopCurrent;
// Writer: acquisition thread raises it on each confirmed ramp step. Second writer: the series
// start sets the start value (operator commands). Tenths of a percent of the voltage range.
extern std::atomic<qint32> RampSetpoint;
// Statistics of the acquisition thread for the status line. Writer: acquisition thread adds
// with fetch_add; the status tick takes and resets them with exchange(0), so no count is lost.
extern std::atomic<qint32> ScanCount;
extern std::atomic<std::int64_t> ScanTicks;
extern std::atomic<std::int64_t> ProcessTicks;
// The capacitive-current compensation of the newest processed record: its CompensationMark
// (as qint32) and the estimated capacitance in pF (valid when the mark is Applied). Writer:
// acquisition thread. Readers: the status line and the top panel's read-out.
extern std::atomic<qint32> LastCompensationMark;
extern std::atomic<double> LastCapacitancePf;

// --- Operator commands -----------------------------------------------------------------------

// Writer: operator commands (focus of the input fields, storage dialogs). UI thread only.
extern std::atomic<bool> Editing;

// --- Derived test-parameter values (writer: RefreshParameterDisplay on the UI thread) ----------

extern std::atomic<qint32> CurrentRangeNumber;
extern std::atomic<qint32> VoltageRangeNumber;
// Unit texts ("µA", "kV"): the acquisition thread copies them into each record without a lock
// and without allocating (see sharedtext.h).
extern SharedText CurrentUnit;
extern SharedText VoltageUnit;
// The element's ID of the series started last ("Prüfling"), empty without one; the archive
// writer puts it into the series' archive. Writer: the element identity at each start.
extern SharedText SeriesElementId;
extern std::atomic<double> CurrentLimitValue;
extern std::atomic<double> VoltageLimitValue;
extern std::atomic<qint32> CurrentDecimals;
extern std::atomic<qint32> VoltageDecimals;
extern std::atomic<bool> NegativePolarity;
extern std::atomic<bool> AcMode; // also cleared at process start
// The unit's element (PotiMesselement's value) as the parameter display last showed it, -1
// before the first; NegativePolarity and AcMode follow from it. Writer: RefreshParameterDisplay.
extern std::atomic<qint32> Messelement;
// Writers: RefreshParameterDisplay when AcMode changes, the process start and the settings
// dialog set it; the acquisition thread clears it when it has applied the timing.
extern WakingFlag ScopeSetupChanged;
extern std::atomic<bool> Autostart;
extern std::atomic<double> SetpointValue;
// The two test-parameter values the acquisition thread reads for the autostart ramp, mirrored
// here because the parameter objects belong to the main window. Writer: test parameters,
// whenever PotiSollwertSpannung.Value or PotiSchrittweiteSpannung.Value changes.
extern std::atomic<qint32> PotiSollwertSpannungValue;
extern std::atomic<qint32> PotiSchrittweiteSpannungValue;

// Puts every value above back to its state at process start (tests, and a clean start).
// Call only while no other thread of the program runs.
void ResetSharedState();

} // namespace core
