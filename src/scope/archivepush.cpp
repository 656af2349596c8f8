/*
 * Carries one record from the fetch to the archive queue. claim picks the arrays the codes go to
 * and stamps the time. number gives the record its index in the current series. push fills the
 * claimed slot's header and commits it. The three calls share rec_, series_ and current_, so they
 * must run in that order for each record.
 */
#include "scope/archivepush.h"

#include "core/sharedstate.h"

#include <chrono>
#include <limits>

namespace scope
{

void ArchivePush::claim(qint32 length, quint16 *fallbackU, quint16 *fallbackI)
{
    core::ArchiveQueue &q = core::archiveQueue();
    // A slot is claimed only when the queue's samples() is at least the record's length. Otherwise
    // the codes go to the caller's arrays, and push later counts the record missing.
    rec_ = q.samples() >= std::size_t(length) ? q.claim() : nullptr;
    u_ = rec_ ? rec_->u.get() : fallbackU;
    i_ = rec_ ? rec_->i.get() : fallbackI;
    timeNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
}

quint64 ArchivePush::number()
{
    const quint32 series = core::SeriesNumber.load(std::memory_order_acquire);
    // A new series number restarts the count at 0; for example, series 7's third record gets index
    // 2.
    if (series != series_) {
        series_ = series;
        index_ = 0;
    }
    current_ = index_++;
    return core::CurveRecordTag(series_, current_);
}

void ArchivePush::push(const RecordInput &in, const RecordStats &st, const core::TSample &slot,
                       double u, double i, const ChannelCalibration &calU,
                       const ChannelCalibration &calI)
{
    core::ArchiveQueue &q = core::archiveQueue();
    // Nothing is written or counted while the queue is disabled.
    if (!q.enabled()) return;
    if (!rec_) {
        q.countMissing(series_);
        return;
    }
    core::ArchiveRecordHeader &h = rec_->h;
    h.series = series_;
    h.index = current_;
    h.timeNs = timeNs_;
    h.sampleFrequency = in.sampleFrequency;
    h.length = in.length;
    h.rangeU = slot.RangeU;
    h.rangeI = slot.RangeI;
    h.offsetU = in.offsetU;
    h.offsetI = in.offsetI;
    h.fU = in.fU;
    h.fI = in.fI;
    h.setpoint = core::SetpointValue.load(std::memory_order_acquire);
    h.maxIndex = st.MaxIndex;
    h.uMax = u;
    h.iMax = i;
    h.maxMethode = in.maxMethode;
    h.compensationMark = qint32(slot.Compensation);
    // NaN marks a record whose capacitance was not applied.
    h.capacitancePf = slot.Compensation == core::CompensationMark::Applied
                          ? slot.CapacitancePf
                          : std::numeric_limits<double>::quiet_NaN();
    h.bottomU = qint32(calU.bottom);
    h.topU = qint32(calU.top);
    h.bottomI = qint32(calI.bottom);
    h.topI = qint32(calI.top);
    h.limitU = core::VoltageLimitValue.load(std::memory_order_acquire);
    h.limitI = core::CurrentLimitValue.load(std::memory_order_acquire);
    // Cleared before the commit, so a second push without a new claim counts the record missing
    // instead of writing into the committed slot again.
    rec_ = nullptr;
    q.commit();
}

} // namespace scope
