#pragma once
// The records the acquisition thread fills and the display reads: the ring of sample sets, the
// characteristic curve and the limit lines. All arrays are allocated once at full size when the
// main window is created and released by the shutdown; nothing grows or shrinks in between, so
// the display may keep pointers into them (see publication.h for when a slot may be read).
#include "core/sharedtext.h"

#include <QString>
#include <QtGlobal>
#include <array>
#include <vector>

namespace core
{

using TChartValues = std::vector<double>;
using TColorArray = std::vector<quint32>; // 0x00BBGGRR, as the INI stores colours

inline constexpr int SampleRingSize = 10;
inline constexpr int MaxRecordLength = 50000;
inline constexpr int MaxCurvePoints = 10000;
inline constexpr int LimitPoints = 5;

// Which record a curve point came from: the series' number in the high half, the record's
// number within the series (published records before it; in a replay its place in the file)
// in the low half.
inline constexpr quint64 NoCurveRecord = ~quint64(0);
constexpr quint64 CurveRecordTag(quint32 series, quint32 record)
{
    return (quint64(series) << 32) | record;
}
constexpr quint32 CurveRecordSeries(quint64 tag)
{
    return quint32(tag >> 32);
}
constexpr quint32 CurveRecordNumber(quint64 tag)
{
    return quint32(tag);
}

// What the capacitive-current compensation did with a record. Anything but Applied leaves the
// current as measured.
enum class CompensationMark : qint32 {
    Off = 0,         // switched off
    Applied = 1,     // C estimated and C·dU/dt subtracted
    NoSlope = 2,     // the voltage hardly changes (DC or no voltage)
    FewSamples = 3,  // too few non-conducting, unclipped samples
    Noisy = 4,       // the voltage's slope is lost in its noise
    Implausible = 5, // the fit gave a negative or non-finite capacitance
};

// One oscilloscope record converted to voltage, current and time (units of the selected
// ranges), with its statistics and maximum point.
struct TSample {
    double SampleFrequency = 0; // Hz
    qint32 RecordLength = 0;
    qint32 MaxIndex = 0;
    double MaxStep = 0;
    double UMax = 0, IMax = 0;
    double UMin = 0, IMin = 0;
    double DurationMs = 0;
    TChartValues Steps; // MaxRecordLength + 1; Steps[k] = distance from point k-1 to point k
    TChartValues U, I, T;
    TColorArray Colors; // written by the display
    QString UnitU, UnitI;
    double RangeU = 0, RangeI = 0;
    // The current as measured, before the capacitive current was taken off, as the record's
    // codes of the current channel (MaxRecordLength) with their zero code and factor: value =
    // (code - IRawOffset) * IRawFactor, the conversion's own arithmetic. Filled only for a
    // record whose Compensation is Applied; RawCurrent() gives the values.
    std::vector<quint16> IRawCodes;
    qint32 IRawOffset = 0;
    double IRawFactor = 0;
    CompensationMark Compensation = CompensationMark::Off;
    double CapacitancePf = 0; // the estimate, when Compensation is Applied
};

// The measured current of samples 0 .. count-1 of a compensated record into `out`. False (and
// nothing written) when the record carries no measured current or has fewer samples.
bool RawCurrent(const TSample &s, int count, double *out);

// The characteristic curve: the maximum point of each record of a series, at most `capacity`
// of them. The arrays have room for twice as many: the published points are a window inside
// them (curvewindow.h), so read them through publishedCurve(), not from index 0.
struct TMaxwerte {
    TChartValues CurveU, CurveI, CurveSetpoint;
    qint32 capacity = 0;
    // The estimated parallel capacitance (pF) of each point's record; NaN where that record
    // was not compensated.
    TChartValues CurveC;
    // The record each point came from (CurveRecordTag), NoCurveRecord where none is known.
    std::vector<quint64> CurveRecord;
    // Rewritten by the acquisition thread with every stored point while the UI may read them,
    // hence lock-free text fields rather than QString fields.
    TextRef CurveUnitU, CurveUnitI;
};

// The limit lines: a corner (DC, 3 points) or a closed rectangle (AC, 5 points).
struct TLimitdaten {
    TChartValues LimitX, LimitY;
};

class SharedBuffers
{
public:
    std::array<TSample, SampleRingSize> SampleRing;
    TMaxwerte Maxwerte;
    TLimitdaten Limitdaten;

    // Full size at once, every value zero. A second call while allocated changes nothing.
    // `curveCapacity` (1 ... MaxCurvePoints) is for tests that run a curve past its end.
    void allocate(int curveCapacity = MaxCurvePoints);
    // Frees every array; the records stay and may be allocated again.
    void release();
    bool isAllocated() const { return allocated_; }

private:
    bool allocated_ = false;
};

// The program's one set of buffers. Allocated and released on the UI thread while the
// acquisition thread does not run.
SharedBuffers &buffers();

} // namespace core
