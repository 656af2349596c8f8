#pragma once
// Drawing at screen resolution. The trace draws every point at a whole pixel, so what a run of
// consecutive points does inside one pixel column is a vertical stroke from its lowest to its
// highest pixel: its first, lowest, highest and last point draw the same (the M4 reduction of
// line charts, exact for a polyline, and it needs no monotonic voltage). The voltage's noise
// moves consecutive points back and forth between two neighbouring columns; a group therefore
// spans a column and its right-hand neighbour and keeps those four points of each of the two
// columns, in their order. Points left or right of the plot (where the chart clips) gather in
// one group on each side.
//
// The reduction is a pure function (ReduceToColumns). ScreenReducer runs it on a thread of its
// own for every published record and the mapping the display last published, so neither the
// acquisition thread nor the UI thread spends time on it; the display draws a record's
// reduction only when it was made for that very record and the mapping it draws with.
#include <QRect>
#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace core
{

struct TSample;

// A key axis' pixel of a key: round(k0 + kx * key), the trace's own arithmetic; the plot's
// columns along the key axis are left .. left + width - 1.
struct ColumnMapping {
    double k0 = 0, kx = 0;
    qint32 left = 0, width = 0;
    bool valid() const;
    bool operator==(const ColumnMapping &) const = default;
};

// The indexes (ascending) of the points of (key, value)[0 .. n-1] that draw the same picture
// as all of them, written to `out` (room for n). Points with a non-finite key or value are left
// out (the trace skips them too). Returns the count; n when the mapping is not usable (then
// out holds 0 .. n-1). One pass, no allocation.
int ReduceToColumns(const double *key, const double *value, int n, const ColumnMapping &m,
                    qint32 *out);

// The X-Y-T view's key mapping for a record of that duration: its time axis runs from 0 to the
// duration (1 for an empty record) across `width` pixels from `left`.
ColumnMapping TimeMapping(qint32 left, qint32 width, double durationMs);

// --- What the display publishes (UI thread) and reads back -----------------------------------

// The curve chart's voltage-axis mapping; width 0 = nothing to reduce for.
void PublishCurveMapping(const ColumnMapping &m);
// The X-Y-T view's plot columns; width 0 = the view is not shown.
void PublishTimeColumns(qint32 left, qint32 width);

// Which of a slot's reductions.
enum class Reduction { Curve = 0, TimeCurrent = 1, TimeVoltage = 2, TimeRawCurrent = 3 };
inline constexpr int ReductionKinds = 4;

// The reduction of the record now in `slot` for `m`, or null when there is none that fits
// (not made yet, made for an older record or another mapping). The slot must be held by the
// caller (publication.h). `count` receives its length.
const qint32 *SlotReduction(qint32 slot, Reduction r, const ColumnMapping &m, int &count);
// The same for a record given as its ring slot; null for a record outside the ring.
const qint32 *SlotReduction(const TSample &s, Reduction r, const ColumnMapping &m, int &count);

// --- The trace's picture --------------------------------------------------------------------
//
// Even reduced to its columns a noisy record leaves tens of thousands of short segments that
// land on a few thousand pixels. The reducer's thread therefore also draws the curve chart's
// trace the way the display would, into an image of the plot's size that is transparent where
// the trace is not and opaque where it is. The display copies that image over the plot instead
// of drawing the segments; the picture is the same pixel for pixel as long as it was made for
// what the trace draws with now (PictureSetup).

// What a trace draws with. All fields eight bytes wide (no padding), compared as a whole.
struct PictureSetup {
    double k0 = 0, kx = 0, v0 = 0, vy = 0; // key pixel k0 + kx * key, value pixel v0 + vy * value
    qint64 keyHorizontal = 1;
    qint64 clipX = 0, clipY = 0, clipW = 0, clipH = 0; // the trace's clip, in widget pixels
    qint64 colour = 0;                                 // ARGB of a one-colour trace
    double penWidth = 0;                               // the trace's own pen unless fastPen
    qint64 penStyle = 0, penCap = 0, penJoin = 0, penCosmetic = 0, fastPen = 1;
    qint64 shaded = 0, rising = 0, falling = 0, maximal = 0; // shading (chart/shading.h)
    bool valid() const;
    bool operator==(const PictureSetup &) const = default;
};

// A record's picture for `setup`: pixels of the trace's clip, row by row, premultiplied ARGB;
// 0 where the trace is not, opaque where it is. `outline` holds rectangles (widget pixels)
// that together cover every pixel of the trace, one per few rows, for repainting only there.
struct TracePicture {
    PictureSetup setup;
    std::vector<quint32> pixels;
    int width = 0, height = 0;
    std::vector<QRect> outline;
    int outlineCount = 0;
    qint64 tracePixels = 0; // opaque pixels
};

// Draws the record's trace for `setup` into `out` (reducer's thread); false when it cannot be
// drawn as opaque pixels only (antialiasing, a translucent colour). Set by the chart (it knows
// how the trace draws).
using PictureMaker = bool (*)(const TSample &s, const PictureSetup &setup, TracePicture &out);
void SetPictureMaker(PictureMaker maker);

// What the curve chart's trace drew with last (UI thread); the next records are drawn for it.
void PublishCurvePicture(const PictureSetup &setup);

// The picture of the record now in the held slot of `s`, or null when there is none yet (the
// caller compares its setup). Stays valid while the slot is held.
const TracePicture *SlotPicture(const TSample &s);

// --- The worker ------------------------------------------------------------------------------

// Reduces each published record on its own thread, then sets NewData and calls `wake` (the
// display's wake-up). While it runs, publishing a record notifies it instead of setting
// NewData and waking the display itself, so the display takes no record before its reduction.
class ScreenReducer
{
public:
    explicit ScreenReducer(std::function<void()> wake);
    ~ScreenReducer();
    ScreenReducer(const ScreenReducer &) = delete;
    ScreenReducer &operator=(const ScreenReducer &) = delete;

    // Records reduced so far (tests and benchmarks).
    quint64 reducedCount() const;
    // The reducer thread's CPU time so far, in ms (benchmarks).
    double cpuMs() const;
    // A record was published (any thread).
    void notify();

private:
    void run();
    bool reduceNewest();

    std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool pending_ = false, stop_ = false;
    quint64 reduced_ = 0;
    std::atomic<qint64> cpuNs_{0};
    std::thread thread_;
};

// Called by the publication after a record is published: true when a reducer took the
// notification (it wakes the display itself).
bool NotifyScreenReducer();
// True while a reducer runs and has not yet dealt with the newest published record (it sets
// NewData once it has).
bool NewestAwaitsReducer();
// The record sequence of a slot's newest publication (writer side of publishSampleSet).
void MarkSlotPublished(qint32 slot);

} // namespace core
