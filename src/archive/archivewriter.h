#pragma once
// The archive writer: a thread of its own that takes the published records from the queue and
// appends them to the spill file of their series in the data folder. A new series replaces the
// file; the store turns it into `<stem>.h5`. The acquisition thread never waits for it: when
// the writer falls behind, the queue fills and records are counted missing, which the operator
// is told once per series (message window and log).
#include "archive/h5archive.h"
#include "archive/spillfile.h"
#include "core/archivequeue.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace archive
{

class ArchiveWriter
{
public:
    // What the head of a new spill file holds; called on the writer thread.
    using InfoSource = std::function<SpillInfo(quint32 series)>;

    ArchiveWriter(core::ArchiveQueue &queue, QString folder, InfoSource info);
    // Writes what is queued, closes the file; `keepSpill` false removes it (a normal end).
    ~ArchiveWriter();
    void start();
    void stop(bool keepSpill);

    // UI thread: waits until every record committed so far is in the spill file (false when
    // the deadline passed first).
    bool drain(int timeoutMs);
    // The spill file of the newest series and its missing records (empty when none).
    QString spillPath() const;
    quint32 spillSeries() const;
    quint64 missing(quint32 series) const;
    // Records written to spill files since the start.
    quint64 written() const { return written_.load(std::memory_order_acquire); }
    // Where record `index` of series `series` lies in the spill file: its path and the frame's
    // offset (ReadSpillRecordAt). False when the spill file holds another series or not that
    // record (counted missing, not yet written: drain() first).
    bool locate(quint32 series, quint32 index, QString &path, qint64 &offset) const;
    // The last failure to open or write the spill file (empty when none).
    QString lastError() const;

    // What a store of the spill file counts, taken at one instant: its series, the records
    // missing from it (`unnoted`: counted by the queue, not yet by the writer) and the records
    // it should hold (written, and committed but not taken yet). Empty path when none.
    struct Tally {
        QString path;
        quint32 series = 0;
        quint64 missing = 0, unnoted = 0, expected = 0;
    };
    Tally tally() const;

private:
    void run();
    // The frame's offset in the spill file, -1 when the record was not written.
    qint64 write(const core::ArchiveRecord &r);
    // A record the spill file did not take (no file, a full disk): counted missing, told once
    // per series. Returns -1.
    qint64 notWritten(quint32 series, const char *what);
    void noteMissing();

    core::ArchiveQueue &q_;
    const QString folder_;
    InfoSource info_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<quint64> written_{0};
    std::atomic<quint64> popped_{0};

    mutable std::mutex m_; // guards the fields below, and the drain wait
    std::condition_variable drained_;
    QString spillPath_;
    quint32 spillSeries_ = 0;
    bool haveSeries_ = false;
    std::map<quint32, quint64> missing_;
    QString error_;
    // The frames of the spill file's series: record number and offset, in the order written
    // (numbers rise; a record counted missing leaves a gap).
    std::vector<std::pair<quint32, qint64>> frames_;
    quint64 taken_ = 0;       // records the writer took from the queue
    quint64 missingSeen_ = 0; // the queue's missing count the writer has noted

    // Writer thread only.
    SpillWriter spill_;
    quint32 toldSeries_ = 0;
    bool told_ = false;
    bool spillTold_ = false; // the spill file's failure was told for this series
    bool spillBack_ = false; // and the log says it is written again
};

// The store of a series: waits up to `drainMs` for the writer, then writes its spill file as
// `h5Path`. Records the writer had not written by then count as missing in the archive, and
// the operator is told (message window and log), as for a full queue.
ConvertResult StoreSpill(ArchiveWriter &w, const QString &h5Path, int drainMs);

} // namespace archive
