#include "core/publication.h"

#include "core/hook.h"
#include "core/samples.h"
#include "core/screenreduction.h"
#include "core/sharedstate.h"

#include <atomic>

namespace core
{
namespace
{

// The slot the display reads. Stored and loaded with seq_cst together with LastSampleIndex:
// the reader stores this and then re-reads the index; the writer publishes the index and later
// loads this before it picks a slot. In one total order either the reader sees the newer index
// (and retries) or the writer sees the held slot (and skips it).
std::atomic<qint32> HeldSlot{-1};
// The slot the screen reducer reads (screenreduction.h), held the same way.
std::atomic<qint32> ReducerSlot{-1};

Hook<> &wakeup()
{
    static Hook<> h(nullptr);
    return h;
}

bool validSlot(qint32 i)
{
    return i >= 0 && i < SampleRingSize;
}

// Holds the newest slot in `held`; -1 (and no hold) when the index was reset.
// Takes the display waits in a row for a record still being reduced.
constexpr int MaxReducerWaits = 3;

qint32 holdNewest(std::atomic<qint32> &held = HeldSlot)
{
    qint32 i = LastSampleIndex.load(std::memory_order_seq_cst);
    for (;;) {
        if (!validSlot(i)) {
            held.store(-1, std::memory_order_seq_cst);
            return -1; // reset by the series start after the publication
        }
        held.store(i, std::memory_order_seq_cst);
        const qint32 again = LastSampleIndex.load(std::memory_order_seq_cst);
        if (again == i) return i;
        i = again; // the writer moved on before it could see our hold: take the newer one
    }
}

} // namespace

qint32 nextSampleSlot()
{
    const qint32 last = LastSampleIndex.load(std::memory_order_seq_cst);
    qint32 j = validSlot(last) && last + 1 < SampleRingSize ? last + 1 : 0;
    // Two holds at most (the display's and the screen reducer's): two steps pass both.
    const qint32 display = HeldSlot.load(std::memory_order_seq_cst);
    const qint32 reducer = ReducerSlot.load(std::memory_order_seq_cst);
    for (int step = 0; step < 2 && (j == display || j == reducer); ++step)
        j = j + 1 < SampleRingSize ? j + 1 : 0;
    return j;
}

void publishSampleSet(qint32 slot, qint32 curveLast, qint32 curveLastSeen)
{
    CurveState seen = CurveLastIndex.state(std::memory_order_acquire);
    if (seen.start != 0 || seen.last != curveLastSeen) {
        // reset meanwhile: the reset stands
        publishSampleSet(slot, seen, seen);
        return;
    }
    CurveState next = seen;
    next.last = curveLast;
    publishSampleSet(slot, next, seen);
}

void publishSampleSet(qint32 slot, CurveState curve, CurveState curveSeen)
{
    // The curve state before the slot index: a reader that sees this slot then sees a curve at
    // least as new. It fails only when the UI reset the curve meanwhile; the reset stands.
    if (!(curve == curveSeen)) CurveLastIndex.publish(curveSeen, curve);
    MarkSlotPublished(slot);
    LastSampleIndex.store(slot, std::memory_order_seq_cst);
    // With a screen reducer running, the display learns of the record once it is reduced (the
    // reducer sets NewData and wakes it): a display woken by anything else meanwhile would
    // otherwise draw the record's every point.
    if (NotifyScreenReducer()) return;
    NewData.store(true, std::memory_order_release);
    wakeup()();
}

std::optional<PublishedSet> takeNewSampleSet()
{
    // exchange rather than load-then-clear: a set published between the two would be lost.
    if (!NewData.exchange(false, std::memory_order_acq_rel)) return std::nullopt;
    // A record published while the reducer was busy with the one before comes with the
    // reducer's next NewData: meanwhile the display keeps what it shows rather than drawing
    // every point of it. Not more than a few times in a row, so a reducer that falls behind
    // does not stop the display.
    static int waited = 0; // UI thread only
    if (NewestAwaitsReducer() && waited < MaxReducerWaits) {
        ++waited;
        return std::nullopt;
    }
    waited = 0;
    const qint32 i = holdNewest();
    if (i < 0) return std::nullopt;
    PublishedSet set;
    set.slot = i;
    set.curveLast = CurveLastIndex.load(std::memory_order_acquire);
    return set;
}

qint32 heldSampleSlot()
{
    return HeldSlot.load(std::memory_order_acquire);
}

qint32 holdNewestSampleSet()
{
    // The seq_cst loads of the index acquire what the writer put into the slot.
    return holdNewest();
}

void releaseHeldSampleSet()
{
    HeldSlot.store(-1, std::memory_order_seq_cst);
}

qint32 holdNewestForReducer()
{
    return holdNewest(ReducerSlot);
}

void releaseReducerSlot()
{
    ReducerSlot.store(-1, std::memory_order_seq_cst);
}

void setPublishWakeup(std::function<void()> fn)
{
    wakeup().set(std::move(fn));
}

} // namespace core
