#pragma once
// The device link window: traffic list, the command field "Kommando" (Enter sends), the button
// that saves the traffic list, and the port's lamps. It owns the device link.
#include "dialogs/toolwindow.h"
#include "links/devicelink.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace links
{

class PortLamps;

class TFoMessgeraet : public dialogs::ToolWindow
{
    Q_OBJECT
public:
    // Reads the port settings from the INI section `Messgeraet`; the port stays closed.
    explicit TFoMessgeraet(QWidget *parent = nullptr);
    explicit TFoMessgeraet(const PortSettings &settings, QWidget *parent = nullptr);

    DeviceLink &link() { return link_; }
    QListWidget *trafficList() const { return list_; }
    QLineEdit *kommando() const { return kommando_; }
    QPushButton *speichernButton() const { return speichern_; }
    PortLamps *lamps() const { return lamps_; }

    // "&save to File": the file written, or an empty text.
    QString SpeichernbtnClick();
    void KommandoReturn();

private:
    DeviceLink link_;
    QListWidget *list_;
    QLineEdit *kommando_;
    QPushButton *speichern_;
    PortLamps *lamps_;
};

} // namespace links
