#pragma once
// The serial line from the operator panel. It only receives: each line is parsed into a press
// or a turn for the main window's step, selection and series operations.
//
// Everything runs on the UI thread. A panel line whose action shows a message lets the UI
// process events; characters arriving meanwhile are taken by the running receive loop, not by
// a nested one. When the port is lost (read or resource error) it is closed at once and tried
// again every ReopenIntervalMs until the panel is back, so a panel unplugged for a moment does
// not stay dead until the next start.
//
// What keeps the panel from working is reported as portFault, once per cause until the port
// works again: an opening that fails, a port lost whose device file is gone. The panel only
// speaks when it is touched, so its silence says nothing and is not watched.
#include "links/lineframer.h"
#include "links/panelline.h"
#include "links/portfault.h"
#include "links/portsettings.h"

#include <QObject>
#include <QSerialPort>
#include <QTimer>
#include <optional>

namespace links
{

class PanelLink : public QObject
{
    Q_OBJECT
public:
    static constexpr int ReopenIntervalMs = 500;

    explicit PanelLink(const PortSettings &settings = PortSettings(), QObject *parent = nullptr);
    ~PanelLink() override;

    void setPortSettings(const PortSettings &settings) { settings_ = settings; }
    const PortSettings &portSettings() const { return settings_; }

    // False while ProgramEnding is set; after an opening that succeeded, waits 200 ms.
    bool OpenPanelPort();
    // After closing an open port, waits 200 ms. Ends the retries after a loss.
    bool ClosePanelPort();
    bool isOpen() const { return port_.isOpen(); }
    bool reopening() const { return reopenTimer_.isActive(); }
    int portLossCount() const { return lossCount_; }

signals:
    // Every line taken from the port, for the window's list.
    void lineReceived(const QString &line);
    // Each line that means something: call the step or selection operation, FKeyAction or
    // StartStopSeries.
    void panelMessage(const links::PanelMessage &message);
    // Port lost or back, and lines dropped for their length.
    void note(const QString &text);
    void received();
    void portOpenChanged(bool open);
    void portFault(const links::PortFault &fault);

private:
    void readArrived();
    void errorOccurred(QSerialPort::SerialPortError e);
    void tryReopen();
    void noteDroppedLines();
    void noteFault(const PortFault &fault);

    PortSettings settings_;
    QSerialPort port_;
    LineFramer framer_;
    QTimer reopenTimer_;
    bool handling_ = false;
    int lossCount_ = 0;
    std::optional<PortFault> faultNoted_; // the last cause reported, until the port opens
};

} // namespace links

Q_DECLARE_METATYPE(links::PanelMessage)
