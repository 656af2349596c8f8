/*
 * Defines each shared value with its process-start state; ResetSharedState stores most of those
 * same states again with release order and then drops the sample set and curve the publication
 * still holds. A value whose initial state changes here needs the same change in ResetSharedState,
 * or a reset start would differ from a process start.
 */
#include "core/sharedstate.h"

#include "core/publication.h"

namespace core
{

WakingFlag Beimmessen{false};
std::atomic<bool> ScopeReady{false};
// Starts true: no acquisition thread exists yet, so a shutdown before one starts finds it already
// ended.
std::atomic<bool> HS3ThreadEnded{true};

std::atomic<bool> NewData{false};
std::atomic<bool> LiveDisplay{true};
std::atomic<qint32> LastSampleIndex{-1};
CurveIndex CurveLastIndex;
WakingFlag LimitStop{false};
std::atomic<double> LimitStopVoltage{0};
std::atomic<double> LimitStopCurrent{0};
std::atomic<qint32> RampSetpoint{0};
std::atomic<qint32> ScanCount{0};
std::atomic<std::int64_t> ScanTicks{0};
std::atomic<std::int64_t> ProcessTicks{0};
std::atomic<qint32> LastCompensationMark{0};
std::atomic<double> LastCapacitancePf{0.0};

std::atomic<bool> Editing{false};

std::atomic<qint32> CurrentRangeNumber{0};
std::atomic<qint32> VoltageRangeNumber{0};
SharedText CurrentUnit;
SharedText VoltageUnit;
SharedText SeriesElementId;
std::atomic<double> CurrentLimitValue{0.0};
std::atomic<double> VoltageLimitValue{0.0};
std::atomic<qint32> CurrentDecimals{3};
std::atomic<qint32> VoltageDecimals{3};
std::atomic<bool> NegativePolarity{false};
std::atomic<bool> AcMode{false};
std::atomic<qint32> Messelement{-1};
// Starts set, so the acquisition thread applies the scope timing before it clears the flag for the
// first time.
WakingFlag ScopeSetupChanged{true};
std::atomic<bool> Autostart{false};
std::atomic<double> SetpointValue{0.0};
std::atomic<qint32> PotiSollwertSpannungValue{0};
std::atomic<qint32> PotiSchrittweiteSpannungValue{0};

void ResetSharedState()
{
    constexpr auto rel = std::memory_order_release;
    Beimmessen.store(false, rel);
    ScopeReady.store(false, rel);
    HS3ThreadEnded.store(true, rel);
    NewData.store(false, rel);
    LiveDisplay.store(true, rel);
    LastSampleIndex.store(-1, rel);
    // CurveIndex is not a plain atomic and takes its own store, without a memory-order argument.
    CurveLastIndex.store(-1);
    LimitStop.store(false, rel);
    RampSetpoint.store(0, rel);
    ScanCount.store(0, rel);
    ScanTicks.store(0, rel);
    ProcessTicks.store(0, rel);
    LastCompensationMark.store(0, rel);
    LastCapacitancePf.store(0.0, rel);
    Editing.store(false, rel);
    CurrentRangeNumber.store(0, rel);
    VoltageRangeNumber.store(0, rel);
    // Each text goes through set(); an empty text equal to the current slot's returns at once, so
    // a reset of an empty text reuses no slot.
    CurrentUnit.set(QString());
    VoltageUnit.set(QString());
    SeriesElementId.set(QString());
    CurrentLimitValue.store(0.0, rel);
    VoltageLimitValue.store(0.0, rel);
    CurrentDecimals.store(3, rel);
    VoltageDecimals.store(3, rel);
    NegativePolarity.store(false, rel);
    AcMode.store(false, rel);
    Messelement.store(-1, rel);
    ScopeSetupChanged.store(true, rel);
    Autostart.store(false, rel);
    SetpointValue.store(0.0, rel);
    PotiSollwertSpannungValue.store(0, rel);
    PotiSchrittweiteSpannungValue.store(0, rel);
    // Runs last, once every value is back, so no sample set or curve from before the reset stays
    // held.
    releaseHeldSampleSet();
    releaseHeldCurve();
}

} // namespace core
