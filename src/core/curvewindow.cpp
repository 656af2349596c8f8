#include "core/curvewindow.h"

#include "core/samples.h"
#include "core/sharedstate.h"

#include <algorithm>
#include <cstring>

namespace core
{
namespace
{

// The window the UI thread reads, as [begin, end) in the arrays; begin == end: none. Stored
// and loaded with seq_cst together with CurveLastIndex: the reader stores its hold and then
// re-reads the published state; the writer publishes and later loads the hold before it
// writes. In one total order either the reader sees the newer state (and holds that one) or
// the writer sees the hold (and writes around it).
std::atomic<std::uint64_t> HeldCurve{0};

std::uint64_t holdOf(qint32 begin, qint32 end)
{
    return (std::uint64_t(quint32(begin)) << 32) | quint32(end);
}

bool overlaps(qint32 begin, qint32 end, std::uint64_t hold)
{
    const auto hb = qint32(quint32(hold >> 32));
    const auto he = qint32(quint32(hold));
    return hb < he && begin < he && hb < end;
}

std::uint64_t windowOf(const CurveState &s)
{
    return holdOf(s.start, s.start + s.last + 1);
}

bool roomFor(const TMaxwerte &c)
{
    const size_t room = 2 * size_t(std::max<qint32>(c.capacity, 0));
    return c.capacity > 0 && c.CurveU.size() >= room && c.CurveI.size() >= room &&
           c.CurveSetpoint.size() >= room;
}

} // namespace

// Bits 0-23: last + 1; bits 24-47: start; bits 48-63: epoch.
std::uint64_t CurveIndex::pack(CurveState s)
{
    return (std::uint64_t(quint32(s.last + 1)) & 0xFFFFFF) |
           ((std::uint64_t(quint32(s.start)) & 0xFFFFFF) << 24) | (std::uint64_t(s.epoch) << 48);
}

CurveState CurveIndex::unpack(std::uint64_t v)
{
    CurveState s;
    s.last = qint32(v & 0xFFFFFF) - 1;
    s.start = qint32((v >> 24) & 0xFFFFFF);
    s.epoch = quint16(v >> 48);
    return s;
}

void CurveIndex::store(qint32 last, std::memory_order o)
{
    CurveState s = state(std::memory_order_acquire);
    s.start = 0;
    s.last = std::max<qint32>(last, -1);
    s.epoch = quint16(s.epoch + 1);
    v_.store(pack(s), o == std::memory_order_relaxed ? o : std::memory_order_seq_cst);
    HeldCurve.store(0, std::memory_order_seq_cst);
}

bool CurveIndex::publish(CurveState seen, CurveState next)
{
    std::uint64_t expected = pack(seen);
    return v_.compare_exchange_strong(expected, pack(next), std::memory_order_seq_cst,
                                      std::memory_order_relaxed);
}

CurveWindow publishedCurve()
{
    CurveState s = CurveLastIndex.state(std::memory_order_seq_cst);
    for (;;) {
        HeldCurve.store(windowOf(s), std::memory_order_seq_cst);
        const CurveState again = CurveLastIndex.state(std::memory_order_seq_cst);
        if (again == s) break;
        s = again; // published meanwhile: hold the newer window
    }
    const TMaxwerte &c = buffers().Maxwerte;
    // Every published point, the newest included: the hold above covers it, so the writer
    // leaves it alone as it does the others.
    const size_t end = size_t(s.start) + size_t(std::max<qint32>(s.last + 1, 0));
    if (s.last < 0 || end > c.CurveU.size() || end > c.CurveI.size() ||
        end > c.CurveSetpoint.size())
        return CurveWindow{nullptr, nullptr, nullptr, 0};
    const double *cap = end <= c.CurveC.size() ? c.CurveC.data() + s.start : nullptr;
    const quint64 *rec = end <= c.CurveRecord.size() ? c.CurveRecord.data() + s.start : nullptr;
    return CurveWindow{c.CurveU.data() + s.start,
                       c.CurveI.data() + s.start,
                       c.CurveSetpoint.data() + s.start,
                       int(s.last + 1),
                       cap,
                       rec};
}

void releaseHeldCurve()
{
    HeldCurve.store(0, std::memory_order_seq_cst);
}

CurveWriter::CurveWriter() : pending_(size_t(MaxCurvePoints)) {}

bool CurveWriter::keeps(qint32 last, double newestU, double newestI, double newestSetpoint,
                        double u, double i, double setpoint)
{
    return last < 1 || newestI != i || newestU != u || newestSetpoint != setpoint;
}

void CurveWriter::dropPending()
{
    pendingFirst_ = 0;
    pendingCount_ = 0;
}

bool CurveWriter::placeOne(CurveState &s, const Point &p, const CurveState &published,
                           std::uint64_t held)
{
    TMaxwerte &c = buffers().Maxwerte;
    const qint32 cap = c.capacity;
    const qint32 n = s.last + 1;
    const qint32 newLast = n < cap ? n : cap - 1;
    const qint32 pos = s.start + n;
    const std::uint64_t pubWindow = windowOf(published);
    if (pos < 2 * cap) {
        if (overlaps(pos, pos + 1, held) || overlaps(pos, pos + 1, pubWindow)) return false;
        s.start = pos - newLast;
    } else {
        // The end of the room: the kept points go to the start, which no published window
        // of this pass covers unless the UI still holds an old one.
        if (overlaps(0, newLast + 1, held) || overlaps(0, newLast + 1, pubWindow)) return false;
        const size_t bytes = size_t(newLast) * sizeof(double);
        const size_t from = size_t(pos - newLast);
        std::memcpy(c.CurveU.data(), c.CurveU.data() + from, bytes);
        std::memcpy(c.CurveI.data(), c.CurveI.data() + from, bytes);
        std::memcpy(c.CurveSetpoint.data(), c.CurveSetpoint.data() + from, bytes);
        if (c.CurveC.size() >= size_t(2 * cap))
            std::memcpy(c.CurveC.data(), c.CurveC.data() + from, bytes);
        if (c.CurveRecord.size() >= size_t(2 * cap))
            std::memcpy(c.CurveRecord.data(), c.CurveRecord.data() + from,
                        size_t(newLast) * sizeof(quint64));
        s.start = 0;
    }
    const size_t at = size_t(s.start + newLast);
    c.CurveU[at] = p.u;
    c.CurveI[at] = p.i;
    c.CurveSetpoint[at] = p.setpoint;
    if (at < c.CurveC.size()) c.CurveC[at] = p.c;
    if (at < c.CurveRecord.size()) c.CurveRecord[at] = p.record;
    s.last = newLast;
    return true;
}

CurveWriter::Result CurveWriter::append(double u, double i, double setpoint, double capacitancePf,
                                        quint64 record)
{
    Result r;
    const CurveState cur = CurveLastIndex.state(std::memory_order_acquire);
    if (!(cur == mine_)) {
        dropPending(); // the UI reset the curve: what waited belongs to the old one
        mine_ = cur;
    }
    r.seen = cur;
    r.next = cur;
    const TMaxwerte &c = buffers().Maxwerte;
    if (!roomFor(c)) return r;
    const qint32 cap = c.capacity;

    // The newest point of the curve as it will be once every waiting point is in.
    const qint32 last = std::min<qint32>(cap - 1, cur.last + qint32(pendingCount_));
    double nu = 0, ni = 0, ns = 0;
    if (pendingCount_ > 0) {
        const Point &q = pending_[(pendingFirst_ + pendingCount_ - 1) % pending_.size()];
        nu = q.u;
        ni = q.i;
        ns = q.setpoint;
    } else if (cur.last >= 0) {
        const size_t at = size_t(cur.start + cur.last);
        nu = c.CurveU[at];
        ni = c.CurveI[at];
        ns = c.CurveSetpoint[at];
    }
    if (keeps(last, nu, ni, ns, u, i, setpoint)) {
        const size_t room = std::min(pending_.size(), size_t(cap));
        if (pendingCount_ == room) { // waited a whole curve long: the oldest would drop anyway
            pendingFirst_ = (pendingFirst_ + 1) % pending_.size();
            --pendingCount_;
        }
        pending_[(pendingFirst_ + pendingCount_) % pending_.size()] =
            Point{u, i, setpoint, capacitancePf, record};
        ++pendingCount_;
        r.stored = true;
    }

    const std::uint64_t held = HeldCurve.load(std::memory_order_seq_cst);
    CurveState s = cur;
    // A whole curve's worth has waited: every published point is older than every waiting one
    // and would drop, so the waiting points alone make the curve. Placed one by one they would
    // keep the old points beside the newest (a curve with a hole, the newest point far from
    // its neighbours); placed together they go to any run of the room that neither the UI's
    // window nor the published one covers.
    if (pendingCount_ >= size_t(cap)) {
        const std::uint64_t published = windowOf(cur);
        for (qint32 b = 0; b + cap <= 2 * cap; ++b) {
            if (overlaps(b, b + cap, held) || overlaps(b, b + cap, published)) continue;
            TMaxwerte &m = buffers().Maxwerte;
            for (qint32 q = 0; q < cap; ++q) {
                const Point &p = pending_[(pendingFirst_ + size_t(q)) % pending_.size()];
                const size_t at = size_t(b + q);
                m.CurveU[at] = p.u;
                m.CurveI[at] = p.i;
                m.CurveSetpoint[at] = p.setpoint;
                if (at < m.CurveC.size()) m.CurveC[at] = p.c;
                if (at < m.CurveRecord.size()) m.CurveRecord[at] = p.record;
            }
            s.start = b;
            s.last = cap - 1;
            dropPending();
            break;
        }
    }
    while (pendingCount_ > 0 && placeOne(s, pending_[pendingFirst_], cur, held)) {
        pendingFirst_ = (pendingFirst_ + 1) % pending_.size();
        --pendingCount_;
    }
    r.next = s;
    mine_ = s;
    return r;
}

} // namespace core
