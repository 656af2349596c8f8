/*
 * Sizes and frees the shared record arrays, and turns a compensated record's stored current codes
 * back into measured current. allocate() fills every ring slot and the curve and limit arrays at
 * fixed sizes with zeros, and release() frees them so that a later allocate() starts over. The
 * allocated_ flag makes a repeated allocate() do nothing.
 */
#include "core/samples.h"

namespace core
{
namespace
{

template <typename T> void allocateZeroed(std::vector<T> &v, int n)
{
    // Swapping in a fresh vector sets the size to exactly n, with every element value-initialised.
    std::vector<T>(static_cast<size_t>(n), T{}).swap(v);
}

// swap with an empty vector, since clear() keeps the memory
template <typename T> void freeArray(std::vector<T> &v)
{
    std::vector<T>().swap(v);
}

} // namespace

void SharedBuffers::allocate(int curveCapacity)
{
    if (allocated_) return;
    for (TSample &s : SampleRing) {
        s = TSample{};
        allocateZeroed(s.Steps, MaxRecordLength + 1);
        allocateZeroed(s.U, MaxRecordLength);
        allocateZeroed(s.I, MaxRecordLength);
        allocateZeroed(s.T, MaxRecordLength);
        allocateZeroed(s.Colors, MaxRecordLength);
        allocateZeroed(s.IRawCodes, MaxRecordLength);
    }
    // Requests out of range fall back to the full size: 0 or 20000 both give 10000.
    Maxwerte.capacity =
        curveCapacity < 1 || curveCapacity > MaxCurvePoints ? MaxCurvePoints : curveCapacity;
    allocateZeroed(Maxwerte.CurveU, 2 * Maxwerte.capacity);
    allocateZeroed(Maxwerte.CurveI, 2 * Maxwerte.capacity);
    allocateZeroed(Maxwerte.CurveSetpoint, 2 * Maxwerte.capacity);
    allocateZeroed(Maxwerte.CurveC, 2 * Maxwerte.capacity);
    // Filled with NoCurveRecord rather than zero, because tag 0 would name record 0 of series 0.
    std::vector<quint64>(size_t(2 * Maxwerte.capacity), NoCurveRecord).swap(Maxwerte.CurveRecord);
    Maxwerte.CurveUnitU.clear();
    Maxwerte.CurveUnitI.clear();
    allocateZeroed(Limitdaten.LimitX, LimitPoints);
    allocateZeroed(Limitdaten.LimitY, LimitPoints);
    allocated_ = true;
}

void SharedBuffers::release()
{
    for (TSample &s : SampleRing) {
        freeArray(s.Steps);
        freeArray(s.U);
        freeArray(s.I);
        freeArray(s.T);
        freeArray(s.Colors);
        freeArray(s.IRawCodes);
        s.RecordLength = 0;
        s.MaxIndex = 0;
    }
    freeArray(Maxwerte.CurveU);
    freeArray(Maxwerte.CurveI);
    freeArray(Maxwerte.CurveSetpoint);
    Maxwerte.capacity = 0;
    allocateZeroed(Maxwerte.CurveC, 2 * Maxwerte.capacity);
    freeArray(Maxwerte.CurveRecord);
    freeArray(Limitdaten.LimitX);
    freeArray(Limitdaten.LimitY);
    allocated_ = false;
}

bool RawCurrent(const TSample &s, int count, double *out)
{
    // Every check comes before any write, so out is left untouched when this returns false.
    if (s.Compensation != CompensationMark::Applied || count < 0 ||
        s.IRawCodes.size() < size_t(count) || count > s.RecordLength)
        return false;
    const quint16 *codes = s.IRawCodes.data();
    const qint32 offset = s.IRawOffset;
    const double f = s.IRawFactor;
    for (int k = 0; k < count; ++k)
        out[k] = (qint32(codes[k]) - offset) * f;
    return true;
}

SharedBuffers &buffers()
{
    static SharedBuffers b;
    return b;
}

} // namespace core
