#pragma once
// A serial line that only receives, read on the UI thread: the panel's and the serial
// scanner's. It owns the port and what both do with it alike: a port lost (read, resource or
// write error) is closed at once and tried again every ReopenIntervalMs until it is back; what
// keeps the line from working is reported as portFault, once per cause until the port works
// again. A derived line reads the bytes (readArrived) and forgets a half-read line when the port
// opens or is lost (clearFraming).
#include "links/portfault.h"
#include "links/portsettings.h"

#include <QObject>
#include <QSerialPort>
#include <QTimer>
#include <optional>

namespace links
{

class ReceivingPort : public QObject
{
    Q_OBJECT
public:
    static constexpr int ReopenIntervalMs = 500;

    explicit ReceivingPort(const PortSettings &settings, QObject *parent = nullptr);
    ~ReceivingPort() override;

    bool isOpen() const { return port_.isOpen(); }
    bool reopening() const { return reopenTimer_.isActive(); }
    int portLossCount() const { return lossCount_; }

signals:
    // Port lost or back, for the log.
    void note(const QString &text);
    void portOpenChanged(bool open);
    void portFault(const links::PortFault &fault);

protected:
    // False while ProgramEnding is set or when the opening failed (said and reported).
    bool openPort();
    // Ends the retries; true when an open port was closed.
    bool closePort();
    void startReopening() { reopenTimer_.start(); }

    virtual void readArrived() = 0;
    virtual void clearFraming() = 0;

    PortSettings settings_;
    QSerialPort port_;

private:
    void errorOccurred(QSerialPort::SerialPortError e);
    void tryReopen();
    void noteFault(const PortFault &fault);

    QTimer reopenTimer_;
    int lossCount_ = 0;
    std::optional<PortFault> faultNoted_; // the last cause reported, until the port opens
};

} // namespace links
