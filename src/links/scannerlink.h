#pragma once
// The serial line from a barcode scanner in serial mode. It only receives: each scan
// (production::ScanFramer) is handed on as scanned for the one place every ID goes through,
// a scan refused for its length as scanRefused.
//
// Read like the panel line, on the UI thread: a port lost (read or resource error) is closed at
// once and tried again every ReopenIntervalMs; what keeps the scanner from working is reported
// as portFault, once per cause until the port works again. A scanner speaks only when a label is
// read, so its silence says nothing.
#include "links/receivingport.h"
#include "production/scanframer.h"

namespace links
{

class ScannerLink : public ReceivingPort
{
    Q_OBJECT
public:
    explicit ScannerLink(const PortSettings &settings, QObject *parent = nullptr);
    ~ScannerLink() override;

    // False while ProgramEnding is set; a failure is reported and retried by timer.
    bool open();
    void close();

signals:
    void scanned(const QString &id);
    void scanRefused(const QString &reason);

private:
    void readArrived() override;
    void clearFraming() override { framer_.clear(); }

    production::ScanFramer framer_;
    QList<production::Scan> queue_;
    bool handling_ = false;
};

} // namespace links
