#pragma once
// The arithmetic of one record: calibration, conversion of the raw codes into voltage and
// current, the record's extremes and maximum point, the limit check. Plain functions over raw
// arrays and small records; nothing here allocates, touches shared state or calls the
// instrument, so the acquisition thread and the tests share it. (Which maximum points the
// characteristic curve keeps is core::CurveWriter's rule.)
#include <QtGlobal>
#include <cstdint>

namespace scope
{

// Full scale of the test unit's analogue outputs, volts.
inline constexpr double FullScaleVolts = 7.5;

// One channel's raw-code scale as the instrument reports it.
struct ChannelCalibration {
    std::int64_t bottom = 0; // code of the range bottom
    std::int64_t zero = 0;   // code of zero volts
    std::int64_t top = 0;    // code of the range top (one above the highest code when that
                             // top is not reachable)
    double span = 0;         // volts from bottom to top
    double voltsPerCode = 0;
};

// `rangeMaxReachable` false: the top code lies one above the reported maximum. The span is the
// range, doubled for a bipolar coupling (any of the four lowest coupling bits set).
ChannelCalibration MakeChannelCalibration(std::int64_t rawMin, std::int64_t rawZero,
                                          std::int64_t rawMax, bool rangeMaxReachable, double range,
                                          std::uint64_t coupling);

// Raw-code difference to value in the selected range's unit, rounded to single precision as
// the factors of one record are: rangeNumber / 7.5 * voltsPerCode * gain.
float ScaleFactor(qint32 rangeNumber, double voltsPerCode, double gain);

enum MaxMethod : qint32 { Automatisch = 0, Geometrisch = 1, Spannung = 2, Strom = 3 };

struct RecordInput {
    const quint16 *rawU = nullptr; // channel 0
    const quint16 *rawI = nullptr; // channel 1
    qint32 length = 0;             // samples, at least 1
    qint32 offsetU = 0;            // raw zero codes
    qint32 offsetI = 0;
    float fU = 0; // scale factors
    float fI = 0;
    double sampleFrequency = 0; // Hz
    qint32 maxMethode = Spannung;
};

// Where the converted record goes; each array has room for `length` values.
struct RecordArrays {
    double *U = nullptr;
    double *I = nullptr;
    double *T = nullptr;     // ms from the first sample
    double *Steps = nullptr; // Steps[k]: distance in the U-I plane from point k-1 to point k
};

struct RecordStats {
    double MaxStep = 0;
    double UMax = 0, IMax = 0;
    double UMin = 0, IMin = 0;
    double DurationMs = 0;
    qint32 iU = 0; // first sample of the highest voltage
    qint32 iI = 0; // first sample of the highest current
    qint32 iR = 0; // first sample farthest from the zero codes (geometric methods only)
    qint32 MaxIndex = 0;
};

// Converts one record and finds its extremes and maximum point. In steps: (1) U, I, T and the
// step lengths, with the extremes (one loop over the raw codes where that is exact, otherwise
// ConvertSamples, StepLengths and ValueExtremes); (2) the point where U and I are complete,
// before anything is chosen from them; (3) the maximum point by method.
RecordStats ConvertRecord(const RecordInput &in, const RecordArrays &out);

// The parts, for a step that corrects U or I after the conversion and must then take the
// steps and the extremes from the corrected values.
// U, I and T from the raw codes (length >= 1 samples).
void ConvertSamples(const RecordInput &in, const RecordArrays &out);
// Steps from U and I (Steps[0] = 0); returns the longest step.
double StepLengths(const RecordArrays &out, qint32 length);
// Extremes of U and I with their first samples, and the geometric candidate (from the raw
// codes) for methods 0 and 1; strict comparisons, so the first sample wins.
void ValueExtremes(const RecordInput &in, const RecordArrays &out, RecordStats &s);

// Whether the offsets let the extremes be taken from the integer differences of the codes
// (ConvertRecord's exact path).
bool ExactCodeOrder(const RecordInput &in);
// With ExactCodeOrder: UMax, UMin and iU exactly as ConvertRecord finds them, from the codes
// alone (before or without the conversion).
void VoltageExtremes(const RecordInput &in, RecordStats &s);
// The voltage channel's highest and lowest code, and samples before which neither occurs.
struct ChannelCodes {
    quint16 hi = 0, lo = 0;
    qint32 hiFrom = 0, loFrom = 0;
};
// VoltageExtremes for a record whose voltage codes were already ranged.
void VoltageExtremes(const RecordInput &in, const ChannelCodes &codes, RecordStats &s);

// The maximum point by method: 0 the geometric candidate while the current maximum lies
// strictly between 4 and 8 ms, else the voltage maximum; 1 geometric; 2 voltage; 3 current;
// any other value voltage.
qint32 ChooseMaxIndex(qint32 maxMethode, qint32 iU, qint32 iI, qint32 iR, double tOfCurrentMax);

// Only the positive direction counts, and only a value strictly above its limit.
inline bool ExceedsLimits(double u, double i, double voltageLimit, double currentLimit)
{
    return u > voltageLimit || i > currentLimit;
}

} // namespace scope
