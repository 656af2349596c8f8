#pragma once
// A barcode scanner in serial mode: its bytes cut into scans. A scan ends at CR, LF or CR LF
// (also split across reads); the bytes are Windows-1252 like every serial line of the station.
// Empty lines (the LF of a CR LF read on its own, a scanner's blank trailer) are no scans.
//
// A scan is bounded: more than MaxScanBytes bytes without a line end are no label but a scanner
// reading garbage or a wrong baud rate. That scan is refused as a whole (never cut to a shorter
// ID) as soon as the bound is passed, and its rest up to the next line end is dropped with it, so
// the next scan starts clean.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace production
{

// Four times the longest ID taken: room for a label with a scanner's prefix and suffix, which
// the ID check then names, while a stream without line ends is told at once.
inline constexpr qsizetype MaxScanBytes = 256;

struct Scan {
    QString id;      // the scan's text, decoded, unchanged (checked later as every ID is)
    QString refusal; // set instead of id when the scan was refused here (German)
    bool operator==(const Scan &) const = default;
};

class ScanFramer
{
public:
    // The scans completed by these bytes, in order.
    QList<Scan> append(QByteArrayView bytes);
    // Forgets a scan begun (the port was closed).
    void clear();

private:
    QByteArray pending_;
    bool dropping_ = false; // the current line was refused; its rest is dropped
};

} // namespace production
