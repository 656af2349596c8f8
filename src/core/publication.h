#pragma once
// How a sample set travels from the acquisition thread to the display without a lock.
//
// Writer (acquisition thread), per record:
//     const qint32 j = core::nextSampleSlot();
//     ... fill buffers().SampleRing[j] ...
//     const core::CurveWriter::Result c = curveWriter.append(u, i, setpoint);
//     core::publishSampleSet(j, c.next, c.seen);
// publishSampleSet stores CurveLastIndex and LastSampleIndex (release), then NewData (release),
// then calls the wake-up function; with a screen reducer running, the reducer does those two
// once it has reduced the record (screenreduction.h). Without publishing, the next record simply
// fills the same slot again.
//
// Reader (UI thread), in the plot step:
//     if (auto set = core::takeNewSampleSet()) plot(buffers().SampleRing[set->slot], ...);
// takeNewSampleSet takes NewData (acquire), then reads LastSampleIndex and CurveLastIndex
// (acquire): everything the writer put into that slot and into the curve up to curveLast is
// visible, and the curve is at least as new as the slot.
//
// The slot handed to the reader is held for it: the writer skips that slot when it picks the
// next one, until the reader takes a newer set or lets it go. So a display that falls behind by
// ten or more records still never reads a slot while it is rewritten (the ring alone only
// guarantees nine records of grace). One slot is held at a time.
#include "core/curvewindow.h"

#include <QtGlobal>
#include <functional>
#include <optional>

namespace core
{

struct PublishedSet {
    qint32 slot = -1;      // index into SampleRing
    qint32 curveLast = -1; // CurveLastIndex at publication
};

// --- Writer: acquisition thread only ---------------------------------------------------------

// The slot to fill next: LastSampleIndex + 1 (0 after 9 or when nothing is published), skipping
// the slot the display holds.
qint32 nextSampleSlot();

// Publishes a filled slot. `curveSeen` is the curve state the writer started from (see
// CurveWriter): when the UI has reset the curve in the meantime (series start, "Kennlinie"
// switch), the reset stays and the new curve state is dropped.
void publishSampleSet(qint32 slot, CurveState curve, CurveState curveSeen);
// The same for a curve whose window starts at entry 0 (tests, benchmarks).
void publishSampleSet(qint32 slot, qint32 curveLast, qint32 curveLastSeen);

// --- Reader: UI thread only ------------------------------------------------------------------

// The newest published set if NewData was set (and clears NewData), else nothing. The caller
// checks LiveDisplay first: a frozen display leaves NewData alone. While a running screen
// reducer has not yet dealt with the newest record, nothing either (up to three times in a row):
// the reducer sets NewData again once it has.
std::optional<PublishedSet> takeNewSampleSet();

// The slot the display holds, -1 for none.
qint32 heldSampleSlot();
// Holds the newest published slot without taking NewData (a view that opens while the display
// holds nothing); -1 when nothing is published. The plot step's next take replaces the hold.
qint32 holdNewestSampleSet();
// The display no longer reads its slot (series start, shutdown).
void releaseHeldSampleSet();

// --- Screen reducer (screenreduction.h) ------------------------------------------------------

// The same hold for the screen reducer's thread: the writer skips this slot too.
qint32 holdNewestForReducer();
void releaseReducerSlot();

// --- Wake-up ---------------------------------------------------------------------------------

// Called on the writer's thread after each publication; the app uses it to wake the UI
// thread's event loop. Must be cheap and thread-safe. May be replaced at any time.
void setPublishWakeup(std::function<void()> fn);

} // namespace core
