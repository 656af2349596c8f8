#pragma once
// The results database in the program: the writer thread made at start-up, a row for every
// stored series, the notices about rows waiting for the database.
#include <QString>
#include <memory>

namespace results
{
class ResultsWriter;
class ResultsWindow;
} // namespace results

namespace app
{

struct ProgramWindows;

struct ResultsService {
    std::unique_ptr<results::ResultsWriter> writer;
    std::unique_ptr<results::ResultsWindow> window;
    ResultsService();
    ResultsService(ResultsService &&) noexcept;
    ResultsService &operator=(ResultsService &&) noexcept;
    ~ResultsService();

    static constexpr int CloseDeadlineMs = 3000;

private:
    void closeWriter() noexcept;
};

// Reads section "Datenbank", starts the writer and connects it to the storage; the results
// window opens from the chart menu ("Ergebnisse…") and key E. The writer ends when the service
// goes, waiting at most CloseDeadlineMs for the database (rows still queued stay in the queue
// file for the next start).
ResultsService WireResults(const ProgramWindows &w);

// A results row's folder in the desktop's file manager; where nothing opens it, a message with
// the folder (message window and log). True when it opened.
bool OpenRowFolder(const QString &folder);

} // namespace app
