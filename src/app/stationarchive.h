#pragma once
// The record archive put together for the program: the queue allocated before the acquisition
// thread runs, the writer thread, a spill file of a killed session recovered at start, and
// `<stem>.h5` among the files of a stored series. Off with Archiv=Nein.
//
// Turning a spill file into an archive takes seconds for a long series, so the store and the
// recovery run on a thread of their own, with the busy window shown, while the UI thread goes on;
// no series starts while either runs (the start gate refuses it), so none is written into the spill
// file they read.
#include "archive/archivewriter.h"
#include "archive/recovery.h"
#include "series/seriesstorage.h"

#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>

namespace app
{

class OperatorCommands;

class StationArchive
{
public:
    // Before the acquisition thread starts; `storage` gets the archive as a file of its own,
    // `commands` the start condition.
    StationArchive(series::SeriesStorage *storage, OperatorCommands *commands);
    // After the acquisition thread has ended: waits for a recovery still running, writes what
    // is queued, removes the spill file.
    ~StationArchive();

    archive::ArchiveWriter *writer() const { return writer_.get(); }
    // A store or the recovery is writing an archive.
    bool busy() const { return busy_.load(std::memory_order_acquire); }

private:
    // `<stem>.h5`; a failure is told by the series storage with the store's other files.
    series::SeriesStorage::FileResult storeBeside(const QString &stem, const QString &dataPath);
    // The spill file holds records of the series being stored (not only of an earlier one).
    bool spillIsThisSeries() const;
    // UI thread, once: tells the recovery's outcome and starts the writer (not at the end).
    void recoveryDone(bool starting);
    // UI thread: says once that the recovery waits for another program's spill file.
    void tellWaiting();
    // UI thread: the busy window while the recovery runs or waits, gone when it has ended.
    void showBusy();
    void hideBusy();
    static QString recoveryTitle();

    std::unique_ptr<archive::ArchiveWriter> writer_;
    std::atomic<bool> busy_{false};
    std::thread recovery_;
    archive::Recovery recovered_; // written by the recovery thread before it ends
    std::atomic<bool> recoveryEnded_{false};
    std::atomic<bool> recoveryWaits_{false}; // set by the recovery thread
    std::atomic<bool> ending_{false};        // the recovery gives up its wait
    QString folder_;                         // the data folder at the start
    QString waitingText_;                    // the staying message while it waits
    bool recoveryTold_ = true;
    bool busyShown_ = false;     // UI thread: the recovery has shown the busy window
    quint32 seriesBefore_ = 0;   // UI thread: core::SeriesNumber at the last series' start
    bool seriesStarted_ = false; // UI thread: a series has started since the program's start
    QTimer recoveryCheck_;       // UI thread: looks for the recovery's end
};

} // namespace app
