// The acquisition thread's hand-over of a record: fetched from the instrument, its codes
// converted, the limits checked, the characteristic curve's point taken and the record published.
#include "scope/hs3thread.h"

#include "core/hooks.h"
#include "core/publication.h"
#include "core/samples.h"
#include "core/sharedstate.h"
#include "dialogs/translate.h"
#include "runtime/environment.h"
#include "runtime/strings.h"
#include "scope/compensationstep.h"
#include "scope/libtiepie.h"
#include "scope/scopesettings.h"
#include "scope/scopesetup.h"
#include "scope/scopetiming.h"
#include "scope/tfoadc.h"
#include "settings/programsettings.h"

namespace scope
{
namespace
{

constexpr auto acq = std::memory_order_acquire;
constexpr auto rel = std::memory_order_release;

} // namespace

void THS3Thread::processRecord(bool &violation)
{
    LibTiePie &lib = libTiePie();
    ScopeSettings &s = scopeSettings();
    const TpHandle h = s.ScopeHandle;

    // The traffic list counts its time from this line.
    core::LogTraffic(QStringLiteral(" ISdataready"));
    t0_ = runtime::Ticks();
    // The record was armed with these; a timing change since then applies to the next one.
    const qint32 n = armedLength_;
    const double sampleFrequency = armedFrequency_;
    // The codes go straight into a free archive slot when there is one.
    archive_.claim(n, rawU_.data(), rawI_.data());
    lib.ScpGetDataRaw2Ch(h, archive_.codesU(), archive_.codesI(), 0, std::uint64_t(n));
    core::LogTraffic(QStringLiteral(" GetdataRaw2 done"));

    if (calibrationPending_) calibrate();

    // Capture the next record while this one is processed; after the series nothing is
    // captured any more.
    if (mayArm()) {
        lib.ScpStart(h);
        noteArmed();
        core::LogTraffic(QStringLiteral(" Start HS3"));
    } else {
        lib.ScpStop(h);
        core::LogTraffic(QStringLiteral(" Stop HS3"));
    }
    std::int64_t t = runtime::Ticks();
    core::ScanCount.fetch_add(1, std::memory_order_acq_rel);
    core::ScanTicks.fetch_add(t - t0_, std::memory_order_acq_rel);
    t0_ = t;

    const qint32 rangeI = core::CurrentRangeNumber.load(acq);
    const qint32 rangeU = core::VoltageRangeNumber.load(acq);
    const float fI = ScaleFactor(rangeI, calI_.voltsPerCode, s.Gain_Ch1);
    const float fU = ScaleFactor(rangeU, calU_.voltsPerCode, s.Gain_Ch2);

    if (!runtime::ProgramEnding.load(acq) && core::Beimmessen.load(acq)) {
        if (core::ScopeSetupChanged.load(acq)) {
            // The flag stays set until the instrument is restarted from the stopped state.
            SetScopeTiming();
            calibrationPending_ = true;
        }
        t0_ = runtime::Ticks();
    }

    // Autostart ramp: the next step only once the unit has confirmed the last one.
    if (core::Autostart.load(acq) &&
        core::PotiSollwertSpannungValue.load(acq) == core::RampSetpoint.load(acq)) {
        const qint32 next =
            core::RampSetpoint.load(acq) + core::PotiSchrittweiteSpannungValue.load(acq);
        core::RampSetpoint.store(next, rel);
        core::SendRampStep(QStringLiteral("S%1").arg(next));
    }

    processCodes({n, sampleFrequency, rangeU, rangeI, s.Offset_Ch2, s.Offset_Ch1, fU, fI},
                 violation);
}

// The record's codes are in the fetch arrays (the instrument's, or a replayed record's): the
// conversion, the limit check, the curve point and the publication.
void THS3Thread::processCodes(const CodesScale &r, bool &violation)
{
    const settings::ProgramSettings &ps = settings::programSettings();
    const qint32 n = r.length;
    const double sampleFrequency = r.sampleFrequency;
    const qint32 rangeU = r.rangeU, rangeI = r.rangeI;
    const float fU = r.fU, fI = r.fI;
    core::SharedBuffers &buf = core::buffers();
    const qint32 j = core::nextSampleSlot();
    core::TSample &slot = buf.SampleRing[size_t(j)];
    if (slot.U.size() < size_t(n) || slot.Steps.size() < size_t(n))
        return; // buffers released or never allocated: nothing to fill

    slot.SampleFrequency = sampleFrequency;
    slot.RecordLength = n;
    slot.UnitI = core::CurrentUnit.get();
    slot.UnitU = core::VoltageUnit.get();
    slot.RangeI = rangeI;
    slot.RangeU = rangeU;

    RecordInput in;
    in.rawU = archive_.codesU();
    in.rawI = archive_.codesI();
    in.length = n;
    in.offsetU = r.offsetU;
    in.offsetI = r.offsetI;
    in.fU = fU;
    in.fI = fI;
    in.sampleFrequency = sampleFrequency;
    in.maxMethode = ps.MAxMethode.load();
    const RecordArrays arrays{slot.U.data(), slot.I.data(), slot.T.data(), slot.Steps.data()};
    // Looping compensation: the capacitive current goes before anything looks at the current.
    const RecordStats st = ConvertSlot(ps.Kompensation.load(), in, arrays,
                                       MakeClipLimits(calU_, calI_, in.offsetU, in.offsetI, fU, fI),
                                       slot, compensation_);
    slot.MaxIndex = st.MaxIndex;
    slot.MaxStep = st.MaxStep;
    slot.UMax = st.UMax;
    slot.IMax = st.IMax;
    slot.UMin = st.UMin;
    slot.IMin = st.IMin;
    slot.DurationMs = st.DurationMs;

    const qint32 m = st.MaxIndex;
    const double um = slot.U[size_t(m)];
    const double im = slot.I[size_t(m)];

    // Whether this record belongs to the series is decided once: the "X" of a violation below
    // may bring the unit's "Z0" in before the record is published, and the record that
    // violated is the one the operator must see.
    const bool publish = core::Beimmessen.load(acq);

    if (runtime::env().DebugModus) {
        ScopeLog(QStringLiteral("U : ") + runtime::FloatToStrDec(um, 2) + QStringLiteral(" I :") +
                 runtime::FloatToStrDec(im, 2) + QStringLiteral("Running ") +
                 (violation ? QStringLiteral("Y") : QStringLiteral("N")) +
                 QStringLiteral(" Beimmessen ") +
                 (publish ? QStringLiteral("Y") : QStringLiteral("N")));
    }

    if (ExceedsLimits(um, im, core::VoltageLimitValue.load(acq),
                      core::CurrentLimitValue.load(acq)) &&
        !violation && publish)
        limitViolation(m, um, im, violation);

    // Only a record that is published reaches the curve: one taken after the series (or
    // while no series runs) leaves the curve the operator sees, and the storage writes, alone.
    // A curve point names its record: live by its number in the series (the archive keeps it
    // under that number), in a replay by its place in the replayed file.
    quint64 record = core::NoCurveRecord;
    if (publish) {
        record = archive_.number();
        if (replayPosition_ >= 0)
            record =
                core::CurveRecordTag(core::CurveRecordSeries(record), quint32(replayPosition_));
    }
    core::CurveWriter::Result c;
    c.seen = c.next = core::CurveLastIndex.state(acq);
    if (publish && ps.KennlinieAnzeigen.load()) {
        c = curve_.append(um, im, core::SetpointValue.load(acq), CurveCapacitance(slot), record);
        if (c.stored) {
            buf.Maxwerte.CurveUnitU.point(core::VoltageUnit.get());
            buf.Maxwerte.CurveUnitI.point(core::CurrentUnit.get());
        }
    }

    core::ProcessTicks.fetch_add(runtime::Ticks() - t0_, std::memory_order_acq_rel);

    if (publish) {
        archive_.push(in, st, slot, um, im, calU_, calI_);
        core::publishSampleSet(j, c.next, c.seen);
    }
}

void THS3Thread::limitViolation(qint32 m, double u, double i, bool &violation)
{
    LibTiePie &lib = libTiePie();
    const TpHandle h = scopeSettings().ScopeHandle;

    // From now on records are left alone until the next series start clears the flag. The
    // point that violated goes first: whoever sees the flag reads it.
    core::LimitStopVoltage.store(u, rel);
    core::LimitStopCurrent.store(i, rel);
    core::LimitStop.store(true, rel);
    core::SendCommand(QStringLiteral("X"));
    // A replay has no instrument to stop: the library may not even be loaded.
    if (!replay_ && lib.ScpIsRunning(h)) {
        lib.ScpStop(h);
        core::LogTraffic(QStringLiteral(" Stop HS3"));
    }
    if (core::Autostart.load(acq)) core::SendCommand(QStringLiteral("S0"));
    violation = true;
    core::MsgError(dialogs::Translate(QStringLiteral("Grenzwerteüberschreitung")), false);
    ScopeLog(QStringLiteral("Grenzwertüberschreitung K=%1 X=").arg(m) +
             runtime::FloatToStrDec(u, 4) + QStringLiteral(" y=") + runtime::FloatToStrDec(i, 4));
}

} // namespace scope
