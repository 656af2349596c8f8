#pragma once
// The operator panel window: the received panel lines (while DebugModus is on) and the port's
// lamps. It owns the panel link.
#include "dialogs/toolwindow.h"
#include "links/panellink.h"

class QListWidget;

namespace links
{

class PortLamps;

class TFoBedienpanel : public dialogs::ToolWindow
{
    Q_OBJECT
public:
    static constexpr int MaxLines = 500;

    // Reads the port settings from the INI section `Bedienpanel`; the port stays closed.
    explicit TFoBedienpanel(QWidget *parent = nullptr);
    explicit TFoBedienpanel(const PortSettings &settings, QWidget *parent = nullptr);

    PanelLink &link() { return link_; }
    QListWidget *lineList() const { return list_; }
    PortLamps *lamps() const { return lamps_; }

private:
    void addLine(const QString &line);

    PanelLink link_;
    QListWidget *list_;
    PortLamps *lamps_;
};

} // namespace links
