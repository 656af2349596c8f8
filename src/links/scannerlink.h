#pragma once
// The serial line from a barcode scanner in serial mode. It only receives: each scan
// (production::ScanFramer) is handed on as scanned for the one place every ID goes through,
// a scan refused for its length as scanRefused.
//
// Read like the panel line, on the UI thread: a port lost (read or resource error) is closed at
// once and tried again every ReopenIntervalMs; what keeps the scanner from working is reported
// as portFault, once per cause until the port works again. A scanner speaks only when a label is
// read, so its silence says nothing.
#include "links/portfault.h"
#include "links/portsettings.h"
#include "production/scanframer.h"

#include <QObject>
#include <QSerialPort>
#include <QTimer>
#include <optional>

namespace links
{

class ScannerLink : public QObject
{
    Q_OBJECT
public:
    static constexpr int ReopenIntervalMs = 500;

    explicit ScannerLink(const PortSettings &settings, QObject *parent = nullptr);
    ~ScannerLink() override;

    // False while ProgramEnding is set; a failure is reported and retried by timer.
    bool open();
    void close();
    bool isOpen() const { return port_.isOpen(); }

signals:
    void scanned(const QString &id);
    void scanRefused(const QString &reason);
    // Port lost or back, for the log.
    void note(const QString &text);
    void portOpenChanged(bool open);
    void portFault(const links::PortFault &fault);

private:
    void readArrived();
    void errorOccurred(QSerialPort::SerialPortError e);
    void tryReopen();
    void noteFault(const PortFault &fault);

    PortSettings settings_;
    QSerialPort port_;
    production::ScanFramer framer_;
    QTimer reopenTimer_;
    std::optional<PortFault> faultNoted_;
    QList<production::Scan> queue_;
    bool handling_ = false;
};

} // namespace links
