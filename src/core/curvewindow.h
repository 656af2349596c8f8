#pragma once
// The characteristic curve as the UI thread sees it: a window of consecutive entries inside
// arrays with twice the curve's capacity. The acquisition thread appends after the published
// window and moves the window's start instead of shifting the arrays; only when the window
// reaches the end of the room does it copy the kept points down to the start, which lies
// outside the published window. So the display and the series storage never read an entry
// while it is written, and a point the thread has not published is never inside a window.
//
// Writer (acquisition thread): CurveWriter below, then publishSampleSet(slot, next, seen).
// Reader (UI thread): publishedCurve(); the window it returns stays untouched until the UI
// thread asks for the next one or resets the curve, whichever comes first.
#include <QtGlobal>
#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

namespace core
{

// Where the published curve lies in the arrays: entries start .. start + last (last + 1
// points); last = -1 for an empty curve. The epoch counts the UI's resets, so a writer that
// began before a reset cannot mistake the fresh curve for its own.
struct CurveState {
    qint32 start = 0;
    qint32 last = -1;
    quint16 epoch = 0;
    friend bool operator==(const CurveState &, const CurveState &) = default;
};

// CurveLastIndex: the published CurveState in one atomic word, read as the newest point's
// index inside the window (-1 empty) wherever only that is wanted.
class CurveIndex
{
public:
    qint32 load(std::memory_order o = std::memory_order_seq_cst) const
    {
        return unpack(v_.load(o)).last;
    }
    operator qint32() const { return load(); }
    // The UI's reset (series start, "Kennlinie" switch) or a test's preset: the window starts
    // at entry 0, a new epoch begins, and the UI's hold on an older window ends.
    void store(qint32 last, std::memory_order o = std::memory_order_seq_cst);
    CurveIndex &operator=(qint32 last)
    {
        store(last);
        return *this;
    }

    CurveState state(std::memory_order o = std::memory_order_seq_cst) const
    {
        return unpack(v_.load(o));
    }
    // The writer's publication: fails (and changes nothing) when the state is no longer
    // `seen`, that is when the UI has reset the curve meanwhile.
    bool publish(CurveState seen, CurveState next);

    static std::uint64_t pack(CurveState s);
    static CurveState unpack(std::uint64_t v);

private:
    std::atomic<std::uint64_t> v_{0}; // pack(CurveState{}): start 0, empty, epoch 0
};

struct CurveWindow {
    const double *U;
    const double *I;
    const double *Setpoint;
    int count;
    // The estimated capacitance (pF) of each point's record, NaN where it was not compensated;
    // null where the buffers carry no such array.
    const double *C = nullptr;
    // The record of each point (samples.h, CurveRecordTag); null where the buffers carry none.
    const quint64 *Record = nullptr;
};

// UI thread: the published window of points as the display shows them and the storage writes
// them: all CurveLastIndex + 1 points, the newest included (after a ramp that is the highest
// point, often the one that ended the series at the limit). count 0 when empty; valid until
// the UI thread returns to the event loop (longer in fact: until its next call or reset).
CurveWindow publishedCurve();
// UI thread: the display no longer reads any window (shutdown before the buffers go).
void releaseHeldCurve();

// Appends maximum points to the curve of the published records. Acquisition thread only; one
// instance per thread. The arrays are buffers().Maxwerte, with room for 2 x its capacity.
class CurveWriter
{
public:
    // Allocates, once, room for points that cannot be placed yet (see append).
    CurveWriter();

    struct Result {
        CurveState seen; // the published state the point was added to
        CurveState next; // the state to publish
        bool stored = false;
    };
    // The maximum point of a record that will be published. Follows the UI's resets, applies
    // the rule of which points are kept, places the point after the published window (a full
    // curve drops its oldest point) and returns the state to publish. A point whose place lies
    // in the window the UI holds waits, with any later ones, for the next record.
    // `capacitancePf` goes beside the point into Maxwerte.CurveC (NaN: record not compensated),
    // `record` into Maxwerte.CurveRecord.
    Result append(double u, double i, double setpoint,
                  double capacitancePf = std::numeric_limits<double>::quiet_NaN(),
                  quint64 record = ~quint64(0));

    // The rule of which points are kept: the first two of a series always, later ones only
    // when they differ from the newest stored point in current, voltage or setpoint.
    static bool keeps(qint32 last, double newestU, double newestI, double newestSetpoint, double u,
                      double i, double setpoint);

    // Points waiting for their place (tests).
    int pendingCount() const { return int(pendingCount_); }

private:
    struct Point {
        double u, i, setpoint, c;
        quint64 record;
    };
    bool placeOne(CurveState &s, const Point &p, const CurveState &published, std::uint64_t held);
    void dropPending();

    CurveState mine_; // the state this writer published last
    std::vector<Point> pending_;
    size_t pendingFirst_ = 0;
    size_t pendingCount_ = 0;
};

} // namespace core
