#pragma once
// The results database in the program: the writer thread made at start-up, a row for every
// stored series, the notices about rows waiting for the database.
#include <memory>

namespace results
{
class ResultsWriter;
}

namespace app
{

struct ProgramWindows;

// Reads section "Datenbank", starts the writer and connects it to the storage. The writer ends
// when the pointer goes (rows still queued stay in the queue file for the next start).
std::unique_ptr<results::ResultsWriter> WireResults(const ProgramWindows &w);

} // namespace app
