#pragma once
// The arithmetic of the capture timing, apart from the instrument calls that SetScopeTiming
// makes around it.
#include <QtGlobal>

namespace scope
{

inline constexpr qint32 RecordLengthCap = 50000; // room of the raw and sample buffers

// Nearest integer, ties to the even one (3437.5 -> 3438, 3438.5 -> 3438); NaN gives 0 and
// values beyond the 64-bit range are held at its ends.
qint64 RoundHalfEven(double x);

// The frequency asked of the instrument: the configured one, cut to the instrument's maximum.
double LimitSampleFrequency(double configured, double maximum);

// Record length for a measuring time of `timeMs` at the frequency in use: timeMs * f / 1000
// rounded (an exact tie stays a tie); with a positive pretrigger (percent) lengthened by it, the
// product in 64-bit integers and the division in floating point, rounded again; at most
// RecordLengthCap and at least 1 sample (a zero or negative time from the INI must not ask for an
// empty record).
qint32 RecordLengthFor(qint32 timeMs, double frequency, qint32 pretrigger);

// What the instrument reports as its record length, held inside the buffers' room.
qint32 UsableRecordLength(quint64 reported);

} // namespace scope
