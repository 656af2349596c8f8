/*
 * Cuts serial bytes into scans one byte at a time, keeping the unfinished line in pending_ and the
 * refused-line flag in dropping_ across calls. clear resets both when the port closes.
 */
#include "production/scanframer.h"

#include "runtime/codec1252.h"

namespace production
{

QList<Scan> ScanFramer::append(QByteArrayView bytes)
{
    QList<Scan> scans;
    for (const char b : bytes) {
        if (b == '\r' || b == '\n') {
            if (!dropping_ && !pending_.isEmpty())
                scans.append(Scan{runtime::fromCp1252(pending_), {}});
            pending_.clear();
            dropping_ = false;
            continue;
        }
        if (dropping_) continue;
        pending_.append(b);
        // The bound is passed at the 257th byte without a line end. The scan is refused once, and
        // dropping_ then swallows its rest up to the next CR or LF.
        if (pending_.size() > MaxScanBytes) {
            scans.append(
                Scan{{}, QStringLiteral("Scan ohne Zeilenende länger als 256 Zeichen: verworfen")});
            pending_.clear();
            dropping_ = true;
        }
    }
    return scans;
}

void ScanFramer::clear()
{
    pending_.clear();
    dropping_ = false;
}

} // namespace production
