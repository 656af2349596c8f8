#pragma once
// The acquisition thread's side of the record archive: where the instrument writes a record's
// codes (a free archive slot when there is one, so the record is kept without a copy) and the
// push of a published record. Never blocks, never allocates.
#include "core/archivequeue.h"
#include "core/samples.h"
#include "scope/recordprocessing.h"

namespace scope
{

class ArchivePush
{
public:
    // Before the fetch: the arrays the record's codes go to, a claimed slot's when the archive
    // is on and has room, else `fallbackU`/`fallbackI`.
    void claim(qint32 length, quint16 *fallbackU, quint16 *fallbackI);
    quint16 *codesU() const { return u_; }
    quint16 *codesI() const { return i_; }

    // A record found to belong to the series: its number in the series (published records
    // before it), as the curve point's tag (core::CurveRecordTag). Called once per published
    // record, before push(), whether the archive is on or not.
    quint64 number();

    // After number(): commits the slot with the record's values under that number, or counts
    // the record missing when the queue had no room.
    void push(const RecordInput &in, const RecordStats &st, const core::TSample &slot, double u,
              double i, const ChannelCalibration &calU, const ChannelCalibration &calI);

private:
    core::ArchiveRecord *rec_ = nullptr;
    quint16 *u_ = nullptr, *i_ = nullptr;
    qint64 timeNs_ = 0;
    quint32 series_ = 0;
    quint32 index_ = 0;   // the next record's number
    quint32 current_ = 0; // the number of the record being pushed
};

} // namespace scope
