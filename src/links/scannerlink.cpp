#include "links/scannerlink.h"

#include "runtime/environment.h"

namespace links
{

ScannerLink::ScannerLink(const PortSettings &settings, QObject *parent)
    : ReceivingPort(settings, parent)
{
}

ScannerLink::~ScannerLink() = default;

bool ScannerLink::open()
{
    if (openPort()) return true;
    // A scanner plugged in later is taken when it comes.
    if (!runtime::ProgramEnding.load(std::memory_order_acquire)) startReopening();
    return false;
}

void ScannerLink::close()
{
    closePort();
}

void ScannerLink::readArrived()
{
    if (runtime::ProgramEnding.load(std::memory_order_acquire)) return;
    queue_ += framer_.append(port_.readAll());
    // A scan's handling may show a message and process events: scans read meanwhile wait in the
    // queue for the running loop, so they are handed on in the order they were read.
    if (handling_) return;
    handling_ = true;
    while (!queue_.isEmpty() && !runtime::ProgramEnding.load(std::memory_order_acquire)) {
        const production::Scan s = queue_.takeFirst();
        if (s.refusal.isEmpty())
            emit scanned(s.id);
        else
            emit scanRefused(s.refusal);
    }
    handling_ = false;
}

} // namespace links
