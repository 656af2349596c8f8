/*
 * Moves each published record from the archive queue into its series' spill file on a thread of
 * its own, noting each frame's offset so `locate` can find the record later. The frame list, the
 * taken and missing counts and the spill path are shared with the UI thread under `m_`. `popped_`
 * and `written_` are atomics. `drain` waits on `drained_` until `popped_` reaches the queue's
 * committed count. `StoreSpill` joins `drain` and `tally` to turn the spill file into a `.h5` file
 * that carries its missing count.
 */
#include "archive/archivewriter.h"

#include "archive/h5archive.h"
#include "core/hooks.h"
#include "core/sharedstate.h"
#include "dialogs/translate.h"
#include "runtime/environment.h"
#include "runtime/logfile.h"

#include <QDir>
#include <algorithm>
#include <cerrno>
#include <chrono>

namespace archive
{

ArchiveWriter::ArchiveWriter(core::ArchiveQueue &queue, QString folder, InfoSource info)
    : q_(queue), folder_(std::move(folder)), info_(std::move(info))
{
}

ArchiveWriter::~ArchiveWriter()
{
    stop(false);
}

void ArchiveWriter::start()
{
    // A second start while the thread runs does nothing; `stop_` is cleared so that a stopped
    // writer can run again.
    if (thread_.joinable()) return;
    stop_.store(false, std::memory_order_release);
    thread_ = std::thread([this] { run(); });
}

void ArchiveWriter::stop(bool keepSpill)
{
    // Before `start` there is no thread to flush, so the spill path and the counts are left as
    // they are.
    if (!thread_.joinable()) return;
    stop_.store(true, std::memory_order_release);
    // Wakes the thread out of `waitWake` so it sees `stop_` and works through what is still
    // queued.
    q_.wake();
    thread_.join();
    spill_.close();
    if (!keepSpill) {
        std::lock_guard lock(m_);
        if (!spillPath_.isEmpty()) QFile::remove(spillPath_);
        spillPath_.clear();
        haveSeries_ = false;
    }
}

void ArchiveWriter::run()
{
    for (;;) {
        // The count is read before the queue is emptied: a record pushed after the inner loop ends
        // raises it, and `waitWake(seen)` then returns at once instead of sleeping past that
        // record.
        const int seen = q_.wakeCount();
        while (const core::ArchiveRecord *r = q_.front()) {
            const qint64 at = write(*r);
            {
                // Together, so a store counts the record once: in the file or still to come.
                std::lock_guard lock(m_);
                if (at >= 0) frames_.emplace_back(r->h.index, at);
                ++taken_;
            }
            if (at >= 0) written_.fetch_add(1, std::memory_order_release);
            q_.pop();
            popped_.fetch_add(1, std::memory_order_release);
        }
        noteMissing();
        {
            // The empty lock keeps the notify from falling between a `drain` waiter's predicate
            // check and its wait, so the wakeup cannot be lost.
            std::lock_guard lock(m_);
        }
        drained_.notify_all();
        // Under a stop the loop ends only when the queue is empty; records that came in during the
        // last pass get one more pass.
        if (stop_.load(std::memory_order_acquire)) {
            if (!q_.front()) return;
            continue;
        }
        q_.waitWake(seen);
    }
}

qint64 ArchiveWriter::write(const core::ArchiveRecord &r)
{
    // The first record, or one of a new series, closes the old file and clears its path. The next
    // open then makes a fresh file under the same name, replacing the previous series' spill, and
    // the frame list and the failure notice start over.
    if (!haveSeries_ || r.h.series != spillSeries_) {
        spill_.close();
        std::lock_guard lock(m_);
        spillSeries_ = r.h.series;
        haveSeries_ = true;
        spillPath_.clear();
        frames_.clear();
        spillTold_ = false;
    }
    // A file that could not be made is tried again with the next record, one the writer was
    // stopped from is appended to again: a full disk costs the records while it lasts.
    if (!spill_.isOpen()) {
        // An empty path means this series has no file yet. A set path means `stop(true)` closed
        // the file, which is then reopened for appending. A failed first open leaves the path
        // empty, so the next record tries to create the file again.
        const bool made = spillPath_.isEmpty();
        const QString path =
            made ? folder_ + QLatin1Char('/') + QLatin1String(SpillFileName) : spill_.path();
        bool ok = false;
        if (made) {
            SpillInfo info = info_ ? info_(r.h.series) : SpillInfo{};
            // Published at the series' start, before the unit was told to start.
            info.elementId = core::SeriesElementId.get();
            info.series = r.h.series;
            QDir().mkpath(folder_);
            ok = spill_.open(path, info);
        } else {
            ok = spill_.reopen(path);
        }
        if (!ok) return notWritten(r.h.series, "Archiv: Zwischendatei nicht angelegt");
        if (made) {
            std::lock_guard lock(m_);
            spillPath_ = path;
        }
    }
    if (!spill_.append(r.h, r.u.get(), r.i.get()))
        return notWritten(r.h.series, "Archiv: Zwischendatei nicht geschrieben");
    if (spillTold_ && !spillBack_) {
        spillBack_ = true;
        runtime::LogWrite(QStringLiteral("Archiv"),
                          QStringLiteral("Zwischendatei wird wieder geschrieben: ") +
                              spill_.path());
    }
    return spill_.lastFrameOffset();
}

qint64 ArchiveWriter::notWritten(quint32 series, const char *what)
{
    {
        std::lock_guard lock(m_);
        error_ = spill_.error();
        // In the archive's count of missing records, like one the queue had no room for.
        ++missing_[series];
    }
    spillBack_ = false;
    // Only the first failure of a series is told; later ones are only counted. `spillBack_` is
    // cleared so the log notes when writing resumes.
    if (spillTold_) return -1;
    spillTold_ = true;
    // No space, an exhausted quota or too large a file get the extra text about missing records.
    const bool full =
        spill_.errorCode() == ENOSPC || spill_.errorCode() == EDQUOT || spill_.errorCode() == EFBIG;
    QString text = dialogs::Translate(QString::fromUtf8(what));
    if (full)
        text += QStringLiteral(": ") +
                dialogs::Translate(QStringLiteral(
                    "Kein Platz auf dem Datenträger, Aufzeichnungen fehlen, Messung läuft "
                    "weiter"));
    core::MsgError(text + QStringLiteral(" (%1)").arg(lastError()), false);
    return -1;
}

bool ArchiveWriter::locate(quint32 series, quint32 index, QString &path, qint64 &offset) const
{
    std::lock_guard lock(m_);
    if (!haveSeries_ || series != spillSeries_ || spillPath_.isEmpty()) return false;
    // Numbers rise in `frames_`, so a binary search finds the record. A gap, left by a record that
    // is missing, gives false.
    const auto it = std::lower_bound(frames_.begin(), frames_.end(), index,
                                     [](const auto &f, quint32 n) { return f.first < n; });
    if (it == frames_.end() || it->first != index) return false;
    path = spillPath_;
    offset = it->second;
    return true;
}

void ArchiveWriter::noteMissing()
{
    const quint64 m = q_.missing();
    // Only the growth since the last pass is added. All of it goes to the series the queue names
    // for its missing records. A message is shown again only when that series changes.
    if (m == missingSeen_) return;
    const quint32 series = q_.missingSeries();
    {
        std::lock_guard lock(m_);
        missing_[series] += m - missingSeen_;
        missingSeen_ = m;
    }
    if (told_ && toldSeries_ == series) return;
    told_ = true;
    toldSeries_ = series;
    core::MsgError(
        dialogs::Translate(QStringLiteral("Archiv: Aufzeichnungen fehlen, Messung läuft weiter")),
        false);
}

bool ArchiveWriter::drain(int timeoutMs)
{
    // The target is taken before waiting, so records committed later are not waited for. A writer
    // without a thread counts as drained at once.
    const quint64 target = q_.committed();
    std::unique_lock lock(m_);
    return drained_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return popped_.load(std::memory_order_acquire) >= target || !thread_.joinable();
    });
}

ArchiveWriter::Tally ArchiveWriter::tally() const
{
    std::lock_guard lock(m_);
    Tally t;
    if (!haveSeries_ || spillPath_.isEmpty()) return t;
    t.path = spillPath_;
    t.series = spillSeries_;
    const auto it = missing_.find(spillSeries_);
    t.missing = it == missing_.end() ? 0 : it->second;
    // Read after the lock: whatever the writer takes from here on is not yet in `taken_`.
    const quint64 committed = q_.committed(), counted = q_.missing();
    // Missing records the queue counted but the writer has not yet noted. For example, a queue
    // count of 7 against 5 noted gives 2.
    t.unnoted = counted > missingSeen_ ? counted - missingSeen_ : 0;
    // For example, 100 frames written, 130 committed and 120 taken give 110 records the file
    // should hold.
    t.expected = quint64(frames_.size()) + (committed > taken_ ? committed - taken_ : 0);
    return t;
}

ConvertResult StoreSpill(ArchiveWriter &w, const QString &h5Path, int drainMs)
{
    const bool drained = w.drain(drainMs);
    const ArchiveWriter::Tally t = w.tally();
    if (t.path.isEmpty()) {
        ConvertResult r;
        r.error = w.lastError();
        return r;
    }
    // The expected count is passed only when the drain timed out; after a full drain it is 0.
    ConvertResult r = SpillToH5(t.path, h5Path, t.missing + t.unnoted, 1, drained ? 0 : t.expected);
    // A writer that keeps up tells of the records the queue had no room for itself; one held
    // up has not, and has not written the rest.
    const quint64 absent = r.notWritten + t.unnoted;
    if (r.ok && !drained && absent > 0)
        core::MsgError(dialogs::Translate(QStringLiteral(
                           "Archiv: Aufzeichnungen fehlen, nicht rechtzeitig geschrieben")) +
                           QStringLiteral(" (%1: %2)").arg(h5Path).arg(absent),
                       false);
    return r;
}

QString ArchiveWriter::spillPath() const
{
    std::lock_guard lock(m_);
    return spillPath_;
}

quint32 ArchiveWriter::spillSeries() const
{
    std::lock_guard lock(m_);
    return spillSeries_;
}

quint64 ArchiveWriter::missing(quint32 series) const
{
    std::lock_guard lock(m_);
    const auto it = missing_.find(series);
    return it == missing_.end() ? 0 : it->second;
}

QString ArchiveWriter::lastError() const
{
    std::lock_guard lock(m_);
    return error_;
}

} // namespace archive
