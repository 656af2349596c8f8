#pragma once
// Brings the instrument from the loaded library to an armed, measuring oscilloscope.
//
// InitScope runs once on the UI thread (first activation of the main window); StartScope and
// SetScopeTiming run on the acquisition thread, which is the instrument's only user afterwards.
// CheckScopeStatus may run on either.
#include "scope/libtiepie.h"

#include <QString>
#include <QtGlobal>

namespace scope
{

// Identifies and opens the instrument, logs what it can do, sets ScopeReady. Without the
// library (not loaded, or not initialised) an error message that stays and nothing else: the
// program runs without an oscilloscope. With the library but no instrument: the oscilloscope
// window with its lines, the cause in the log file (an error line) and on stderr, the shutdown
// message, 5 s, and ProgramEnding set.
void InitScope();
// True after InitScope found the library but no instrument: the program's end is a failure.
bool InstrumentMissing();
// The cause then: which library was loaded, what it reported when asked to open the first
// instrument, what the operator does; German through Translate, "<BR>" breaks lines.
QString InstrumentMissingText(const QString &library, qint32 status);

// The lines after "LibTiepie konnte nicht initialisiert werden." for a library that was not
// loaded: the file and where it was looked for (or where it lies), and the loader's reason.
QString LibraryFailureText(const LibraryLoadFailure &failure);

// Channels, trigger, ranges, couplings, resolution, timing; clears the publication; starts
// the first record.
void StartScope();

struct AppliedTiming {
    double sampleFrequency = 0; // Hz, as the instrument uses it
    qint32 recordLength = 0;    // samples, as the instrument uses it (held to the buffers)
};

// Sample frequency and record length for the present DC or AC mode.
AppliedTiming SetScopeTiming();

// The library's last status as a line of the oscilloscope window; nothing for success.
void CheckScopeStatus();

// The status text of a library status code; empty for codes without one.
QString ScopeStatusText(qint32 code);

// The sample periods (ns) whose frequencies InitScope lists.
const QList<qint64> &SamplePeriodsNs();

// Only for tests: lets InitScope run again in the same process.
void ResetInitScopeForTests();

} // namespace scope
