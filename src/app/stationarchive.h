#pragma once
// The record archive put together for the program: the queue allocated before the acquisition
// thread runs, the writer thread, a spill file of a killed session recovered at start, and
// `<stem>.h5` among the files of a stored series. Off with Archiv=Nein.
#include "archive/archivewriter.h"

#include <memory>

namespace series
{
class SeriesStorage;
}

namespace app
{

class StationArchive
{
public:
    // Before the acquisition thread starts; `storage` gets the archive as a file of its own.
    explicit StationArchive(series::SeriesStorage *storage);
    // After the acquisition thread has ended: writes what is queued, removes the spill file.
    ~StationArchive();

    archive::ArchiveWriter *writer() const { return writer_.get(); }

private:
    void storeBeside(const QString &stem, const QString &dataPath);
    std::unique_ptr<archive::ArchiveWriter> writer_;
};

} // namespace app
