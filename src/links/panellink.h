#pragma once
// The serial line from the operator panel. It only receives: each line is parsed into a press
// or a turn for the main window's step, selection and series operations.
//
// Everything runs on the UI thread. A panel line whose action shows a message lets the UI
// process events; characters arriving meanwhile are taken by the running receive loop, not by
// a nested one. A port lost is closed at once and tried again until the panel is back
// (ReceivingPort), so a panel unplugged for a moment does not stay dead until the next start.
//
// What keeps the panel from working is reported as portFault, once per cause until the port
// works again: an opening that fails, a port lost whose device file is gone. The panel only
// speaks when it is touched, so its silence says nothing and is not watched.
#include "links/lineframer.h"
#include "links/panelline.h"
#include "links/receivingport.h"

namespace links
{

class PanelLink : public ReceivingPort
{
    Q_OBJECT
public:
    explicit PanelLink(const PortSettings &settings = PortSettings(), QObject *parent = nullptr);
    ~PanelLink() override;

    void setPortSettings(const PortSettings &settings) { settings_ = settings; }
    const PortSettings &portSettings() const { return settings_; }

    // False while ProgramEnding is set; after an opening that succeeded, waits 200 ms.
    bool OpenPanelPort();
    // After closing an open port, waits 200 ms. Ends the retries after a loss.
    bool ClosePanelPort();

signals:
    // Every line taken from the port, for the window's list.
    void lineReceived(const QString &line);
    // Each line that means something: call the step or selection operation, FKeyAction or
    // StartStopSeries.
    void panelMessage(const links::PanelMessage &message);
    // Bytes taken from the port (lines dropped for their length go to note).
    void received();

private:
    void readArrived() override;
    void clearFraming() override { framer_.clear(); }
    void noteDroppedLines();

    LineFramer framer_;
    bool handling_ = false;
};

} // namespace links

Q_DECLARE_METATYPE(links::PanelMessage)
