#include "core/screenreduction.h"

#include "core/publication.h"
#include "core/samples.h"
#include "core/sharedstate.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>

namespace core
{

namespace
{

constexpr auto rel = std::memory_order_release;
constexpr auto acq = std::memory_order_acquire;

// The trace's own rounding limit (fasttrace.cpp): far outside any widget.
constexpr double PixelLimit = 4.0e6;

// floor(v + 0.5) on the clamped value without a call: the truncation of v + 0.5, one less
// where that rounded a negative number up.
inline int pixelOf(double v)
{
    v = std::clamp(v, -PixelLimit, PixelLimit) + 0.5;
    const int t = int(v);
    return t - (double(t) > v);
}

// One column's share of a group: its first, lowest, highest and last point.
struct Column {
    int first = 0, last = 0, lo = 0, hi = 0;
    double vlo = 0, vhi = 0;
    void start(int k, double v)
    {
        first = last = lo = hi = k;
        vlo = vhi = v;
    }
    void add(int k, double v)
    {
        // Selects rather than branches: with noise the outcome is a coin toss.
        last = k;
        const bool lower = v<vlo, higher = v> vhi;
        vlo = lower ? v : vlo;
        lo = lower ? k : lo;
        vhi = higher ? v : vhi;
        hi = higher ? k : hi;
    }
};

// A group: consecutive points whose columns stay within B neighbouring columns (B a power of
// two), each column's share kept in the entry col & (B - 1).
template <int B> struct Group {
    Column col[B];
    int minCol = 0, maxCol = 0;
    bool empty = true;

    // Writes the group's points in index order, each once.
    int flush(qint32 *out, int written)
    {
        int idx[4 * B];
        int m = 0;
        for (int c = minCol; c <= maxCol; ++c) {
            const Column &k = col[c & (B - 1)];
            if (k.first < 0) continue;
            idx[m++] = k.first;
            idx[m++] = k.lo;
            idx[m++] = k.hi;
            idx[m++] = k.last;
        }
        for (int a = 1; a < m; ++a) { // a few dozen at most: insertion sort
            const int x = idx[a];
            int b = a;
            for (; b > 0 && idx[b - 1] > x; --b)
                idx[b] = idx[b - 1];
            idx[b] = x;
        }
        for (int a = 0; a < m; ++a)
            if (a == 0 || idx[a] != idx[a - 1]) out[written++] = idx[a];
        for (Column &k : col)
            k.first = -1;
        empty = true;
        return written;
    }
};

template <int B>
int reduce(const double *key, const double *value, int n, const ColumnMapping &m, qint32 *out)
{
    // Columns beyond the plot gather at left - 1 and right + 1, each in a group of its own.
    const int outLeft = m.left - 1, outRight = m.left + m.width;
    Group<B> g;
    for (Column &k : g.col)
        k.first = -1;
    int written = 0;
    bool outside = false;
    for (int k = 0; k < n; ++k) {
        const double p = m.k0 + m.kx * key[k];
        const double v = value[k];
        if (!std::isfinite(p) || !std::isfinite(v)) continue;
        const int c = std::clamp(pixelOf(p), outLeft, outRight);
        const bool out_ = c == outLeft || c == outRight;
        if (!g.empty) {
            const int lo = std::min(g.minCol, c), hi = std::max(g.maxCol, c);
            // Outside the plot a group is one column; inside it spans fewer than B columns.
            const bool joins = outside || out_ ? c == g.minCol && c == g.maxCol : hi - lo < B;
            if (joins) {
                Column &e = g.col[c & (B - 1)];
                if (e.first < 0)
                    e.start(k, v);
                else
                    e.add(k, v);
                g.minCol = lo;
                g.maxCol = hi;
                continue;
            }
            written = g.flush(out, written);
        }
        g.col[c & (B - 1)].start(k, v);
        g.minCol = g.maxCol = c;
        g.empty = false;
        outside = out_;
    }
    if (!g.empty) written = g.flush(out, written);
    return written;
}

// --- Published mappings and the slots' reductions --------------------------------------------

struct AtomicMapping {
    std::atomic<double> k0{0}, kx{0};
    std::atomic<qint32> left{0}, width{0};
};
AtomicMapping curveMapping;
std::atomic<qint32> timeLeft{0}, timeWidth{0};

ColumnMapping load(const AtomicMapping &a)
{
    ColumnMapping m;
    m.k0 = a.k0.load(acq);
    m.kx = a.kx.load(acq);
    m.left = a.left.load(acq);
    m.width = a.width.load(acq);
    return m;
}

struct SlotReductions {
    std::atomic<quint64> published{0};
    // The record the reducer has dealt with, whatever it could make for it.
    std::atomic<quint64> processed{0};
    // Per kind: the record it was made for (0 = none), its mapping, the indexes.
    std::array<std::atomic<quint64>, ReductionKinds> madeFor{};
    std::array<ColumnMapping, ReductionKinds> mapping{};
    std::array<int, ReductionKinds> count{};
    std::array<std::vector<qint32>, ReductionKinds> index;
};
std::array<SlotReductions, SampleRingSize> reductions;
std::atomic<quint64> publications{0};

// The pictures: one per slot, made once per record.
std::array<TracePicture, SampleRingSize> pictures;
std::array<std::atomic<quint64>, SampleRingSize> pictureFor{};
std::atomic<PictureMaker> pictureMaker{nullptr};

// The published setup, word by word. A reader that catches a publication half-way makes a
// picture for a setup nobody draws with, which is then not used: harmless.
constexpr size_t SetupWords = sizeof(PictureSetup) / sizeof(quint64);
static_assert(sizeof(PictureSetup) == SetupWords * sizeof(quint64), "no padding");
std::array<std::atomic<quint64>, SetupWords> curveSetup{};

PictureSetup loadSetup()
{
    quint64 w[SetupWords];
    for (size_t k = 0; k < SetupWords; ++k)
        w[k] = curveSetup[k].load(acq);
    PictureSetup setup;
    std::memcpy(static_cast<void *>(&setup), w, sizeof setup);
    return setup;
}

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::atomic<ScreenReducer *> activeReducer{nullptr};
std::mutex activeMutex; // serialises notifications against the reducer's end

bool validSlot(qint32 i)
{
    return i >= 0 && i < SampleRingSize;
}

} // namespace

bool ColumnMapping::valid() const
{
    return width > 0 && std::isfinite(k0) && std::isfinite(kx);
}

int ReduceToColumns(const double *key, const double *value, int n, const ColumnMapping &m,
                    qint32 *out)
{
    if (n <= 0) return 0;
    if (!m.valid()) {
        for (int k = 0; k < n; ++k)
            out[k] = k;
        return n;
    }
    // Two columns: the noise of station records moves consecutive points across two
    // neighbouring columns; wider groups reduce more but change more of the picture.
    return reduce<2>(key, value, n, m, out);
}

bool PictureSetup::valid() const
{
    return clipW > 0 && clipH > 0 && std::isfinite(k0) && std::isfinite(kx) && std::isfinite(v0) &&
           std::isfinite(vy) && std::isfinite(penWidth);
}

void SetPictureMaker(PictureMaker maker)
{
    pictureMaker.store(maker, rel);
}

void PublishCurvePicture(const PictureSetup &setup)
{
    quint64 w[SetupWords];
    std::memcpy(w, static_cast<const void *>(&setup), sizeof setup);
    for (size_t k = 0; k < SetupWords; ++k)
        curveSetup[k].store(w[k], rel);
}

const TracePicture *SlotPicture(const TSample &s)
{
    const TSample *ring = buffers().SampleRing.data();
    for (qint32 slot = 0; slot < SampleRingSize; ++slot) {
        if (&s != ring + slot) continue;
        const quint64 record = reductions[size_t(slot)].published.load(acq);
        if (record == 0 || pictureFor[size_t(slot)].load(acq) != record) return nullptr;
        return &pictures[size_t(slot)];
    }
    return nullptr;
}

ColumnMapping TimeMapping(qint32 left, qint32 width, double durationMs)
{
    // As the view's axis maps a time t: (t - lower) / (upper - lower) * width + left, with the
    // axis from 0 to the duration; the trace takes the pixel of 0 and of 1 minus that.
    const double upper = durationMs > 0 ? durationMs : 1.0;
    ColumnMapping m;
    m.k0 = (0.0 - 0.0) / (upper - 0.0) * width + left;
    m.kx = (1.0 - 0.0) / (upper - 0.0) * width + left - m.k0;
    m.left = left;
    m.width = width;
    return m;
}

void PublishCurveMapping(const ColumnMapping &m)
{
    curveMapping.k0.store(m.k0, rel);
    curveMapping.kx.store(m.kx, rel);
    curveMapping.left.store(m.left, rel);
    curveMapping.width.store(m.width, rel);
}

void PublishTimeColumns(qint32 left, qint32 width)
{
    timeLeft.store(left, rel);
    timeWidth.store(width, rel);
}

const qint32 *SlotReduction(qint32 slot, Reduction r, const ColumnMapping &m, int &count)
{
    count = 0;
    if (!validSlot(slot)) return nullptr;
    SlotReductions &s = reductions[size_t(slot)];
    const int kind = int(r);
    const quint64 record = s.published.load(acq);
    if (record == 0 || s.madeFor[size_t(kind)].load(acq) != record) return nullptr;
    if (!(s.mapping[size_t(kind)] == m) || !m.valid()) return nullptr;
    count = s.count[size_t(kind)];
    return s.index[size_t(kind)].data();
}

const qint32 *SlotReduction(const TSample &s, Reduction r, const ColumnMapping &m, int &count)
{
    const TSample *ring = buffers().SampleRing.data();
    for (qint32 slot = 0; slot < SampleRingSize; ++slot)
        if (&s == ring + slot) return SlotReduction(slot, r, m, count);
    count = 0;
    return nullptr;
}

void MarkSlotPublished(qint32 slot)
{
    if (!validSlot(slot)) return;
    reductions[size_t(slot)].published.store(
        publications.fetch_add(1, std::memory_order_relaxed) + 1, rel);
}

bool NewestAwaitsReducer()
{
    if (!activeReducer.load(acq)) return false;
    const qint32 slot = LastSampleIndex.load(std::memory_order_seq_cst);
    if (!validSlot(slot)) return false;
    const SlotReductions &r = reductions[size_t(slot)];
    return r.processed.load(acq) != r.published.load(acq);
}

bool NotifyScreenReducer()
{
    std::lock_guard lock(activeMutex);
    ScreenReducer *r = activeReducer.load(acq);
    if (!r) return false;
    r->notify();
    return true;
}

// --- The worker ------------------------------------------------------------------------------

ScreenReducer::ScreenReducer(std::function<void()> wake) : wake_(std::move(wake))
{
    for (SlotReductions &s : reductions)
        for (std::vector<qint32> &v : s.index)
            if (v.size() < size_t(MaxRecordLength)) v.assign(size_t(MaxRecordLength), 0);
    thread_ = std::thread([this] { run(); });
    std::lock_guard lock(activeMutex);
    activeReducer.store(this, rel);
}

ScreenReducer::~ScreenReducer()
{
    {
        std::lock_guard lock(activeMutex);
        activeReducer.store(nullptr, rel);
    }
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
    releaseReducerSlot();
    // A record notified but not reduced any more goes to the display as it is.
    if (pending_) {
        NewData.store(true, rel);
        if (wake_) wake_();
    }
}

void ScreenReducer::notify()
{
    {
        std::lock_guard lock(mutex_);
        pending_ = true;
    }
    cv_.notify_one();
}

quint64 ScreenReducer::reducedCount() const
{
    std::lock_guard lock(mutex_);
    return reduced_;
}

double ScreenReducer::cpuMs() const
{
    return double(cpuNs_.load(acq)) / 1e6;
}

void ScreenReducer::run()
{
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return pending_ || stop_; });
            if (stop_) return;
            pending_ = false;
        }
        const bool done = reduceNewest();
        releaseReducerSlot();
        // The publication left NewData to us (publication.cpp).
        NewData.store(true, rel);
        {
            std::lock_guard lock(mutex_);
            if (done) ++reduced_;
        }
        cpuNs_.store(threadCpuNs(), rel);
        if (wake_) wake_();
    }
}

bool ScreenReducer::reduceNewest()
{
    const qint32 slot = holdNewestForReducer();
    if (!validSlot(slot)) return false;
    SlotReductions &r = reductions[size_t(slot)];
    const quint64 record = r.published.load(acq);
    const TSample &s = buffers().SampleRing[size_t(slot)];
    const int n = int(std::clamp<qsizetype>(
        s.RecordLength, 0,
        qsizetype(std::min({s.U.size(), s.I.size(), s.T.size(), size_t(MaxRecordLength)}))));
    const ColumnMapping curve = load(curveMapping);
    const ColumnMapping time = TimeMapping(timeLeft.load(acq), timeWidth.load(acq), s.DurationMs);
    struct Job {
        Reduction kind;
        const double *key, *value;
        ColumnMapping m;
    };
    const Job jobs[] = {{Reduction::Curve, s.U.data(), s.I.data(), curve},
                        {Reduction::TimeCurrent, s.T.data(), s.I.data(), time},
                        {Reduction::TimeVoltage, s.T.data(), s.U.data(), time}};
    bool any = false;
    // The picture first, once per record like the reductions: the display may be drawing it.
    const PictureMaker maker = pictureMaker.load(acq);
    const PictureSetup setup = loadSetup();
    if (maker && setup.valid() && pictureFor[size_t(slot)].load(acq) != record) {
        TracePicture &p = pictures[size_t(slot)];
        p.setup = setup;
        if (maker(s, setup, p)) {
            pictureFor[size_t(slot)].store(record, rel);
            any = true;
        }
    }
    const bool pictured = pictureFor[size_t(slot)].load(acq) == record;
    for (const Job &j : jobs) {
        const size_t kind = size_t(j.kind);
        // Made once per record: the display may be reading it already. A pictured trace
        // needs no reduction.
        if (!j.m.valid() || r.madeFor[kind].load(acq) == record) continue;
        if (j.kind == Reduction::Curve && pictured) continue;
        r.count[kind] = ReduceToColumns(j.key, j.value, n, j.m, r.index[kind].data());
        r.mapping[kind] = j.m;
        r.madeFor[kind].store(record, rel);
        any = true;
    }
    r.processed.store(record, rel);
    return any;
}

} // namespace core
