/*
 * Builds the panel window, a monospace list of received lines above the port lamps, and wires the
 * owned PanelLink to it. Received lines and the link's notes both go into the list. Received bytes
 * flash the lamps, and the open state lights them.
 */
#include "links/tfobedienpanel.h"

#include "links/portlamps.h"
#include "runtime/environment.h"

#include <QListWidget>
#include <QVBoxLayout>

namespace links
{

// Delegates with the settings read from the `Bedienpanel` section.
TFoBedienpanel::TFoBedienpanel(QWidget *parent)
    : TFoBedienpanel(ReadPortSettings(PanelSection, PanelDefaultTexts()), parent)
{
}

TFoBedienpanel::TFoBedienpanel(const PortSettings &settings, QWidget *parent)
    : dialogs::ToolWindow(QStringLiteral("TFoBedienpanel"), QStringLiteral("Bedienpanel"), parent),
      link_(settings)
{
    setBottomPlacement(700, 250, 400);
    setHideKey(u'B');

    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("Panellines"));
    QFont font(QStringLiteral("Lucida Console"));
    font.setStyleHint(QFont::Monospace);
    list_->setFont(font);
    // Keys typed while the list was clicked belong to the window (b/B hides it).
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setUniformItemSizes(true);
    lamps_ = new PortLamps;

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(list_, 1);
    layout->addWidget(lamps_);

    connect(&link_, &PanelLink::lineReceived, this, &TFoBedienpanel::addLine);
    connect(&link_, &PanelLink::note, this, &TFoBedienpanel::addLine);
    connect(&link_, &PanelLink::received, lamps_, &PortLamps::flashRx);
    connect(&link_, &PanelLink::portOpenChanged, lamps_, &PortLamps::setActive);
}

void TFoBedienpanel::addLine(const QString &line)
{
    // With DebugModus off a line is dropped, not kept for later.
    if (!runtime::env().DebugModus) return;
    // With 501 items one is removed, then the add makes 501 again: the list holds at most MaxLines
    // + 1 items.
    while (list_->count() > MaxLines)
        delete list_->takeItem(0);
    list_->addItem(line);
    list_->scrollToBottom();
}

} // namespace links
