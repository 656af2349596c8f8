/*
 * Builds the device window and wires it to the owned DeviceLink. Enter in the command field sends
 * its text through the link, and the button saves the traffic list to the temp folder. The list
 * mirrors the link's TrafficLog: it drops as many oldest items as the log removed, then appends
 * the new line. The lamp signals cross from the I/O thread by queued connections.
 */
#include "links/tfomessgeraet.h"

#include "links/portlamps.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace links
{

// Delegates with the settings read from the `Messgeraet` section.
TFoMessgeraet::TFoMessgeraet(QWidget *parent)
    : TFoMessgeraet(ReadPortSettings(DeviceSection, DeviceDefaultTexts()), parent)
{
}

TFoMessgeraet::TFoMessgeraet(const PortSettings &settings, QWidget *parent)
    : dialogs::ToolWindow(QStringLiteral("TFoMessgeraet"), QStringLiteral("VTR900"), parent),
      link_(settings)
{
    setBottomPlacement(450, 400, 400);
    setHideKey(u'M');

    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("Traffic"));
    // The list takes no focus, so a key typed while it is clicked reaches the window itself.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setUniformItemSizes(true);

    kommando_ = new QLineEdit;
    kommando_->setObjectName(QStringLiteral("Kommando"));
    // The "&" makes Alt+S the button's shortcut.
    speichern_ = new QPushButton(QStringLiteral("&save to File"));
    speichern_->setObjectName(QStringLiteral("Speichernbtn"));
    lamps_ = new PortLamps;

    auto *commandRow = new QHBoxLayout;
    commandRow->addWidget(new QLabel(QStringLiteral("Kommando")));
    commandRow->addWidget(kommando_, 1);
    commandRow->addWidget(speichern_);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(list_, 1);
    layout->addLayout(commandRow);
    layout->addWidget(lamps_);

    connect(kommando_, &QLineEdit::returnPressed, this, &TFoMessgeraet::KommandoReturn);
    // The saved file's name is not used here.
    connect(speichern_, &QPushButton::clicked, this, [this] { SpeichernbtnClick(); });

    TrafficLog &traffic = link_.traffic();
    connect(&traffic, &TrafficLog::lineAppended, this, [this](const QString &line, int removed) {
        // The count check keeps the loop from taking items out of an empty list.
        for (int i = 0; i < removed && list_->count() > 0; ++i)
            delete list_->takeItem(0);
        list_->addItem(line);
        list_->scrollToBottom();
    });
    // Clearing the log empties the list, so both start over together.
    connect(&traffic, &TrafficLog::cleared, list_, &QListWidget::clear);

    // The link's lamp signals come from its I/O thread: queued to this window.
    connect(&link_, &DeviceLink::transmitted, lamps_, &PortLamps::flashTx, Qt::QueuedConnection);
    connect(&link_, &DeviceLink::received, lamps_, &PortLamps::flashRx, Qt::QueuedConnection);
    connect(&link_, &DeviceLink::portOpenChanged, lamps_, &PortLamps::setActive,
            Qt::QueuedConnection);
}

void TFoMessgeraet::KommandoReturn()
{
    // The field is not cleared, so pressing Enter again sends the same text again.
    link_.SendCommand(kommando_->text());
}

QString TFoMessgeraet::SpeichernbtnClick()
{
    // Returns the path written, or an empty text when the folder or the file could not be written.
    return link_.traffic().saveToTempFolder();
}

} // namespace links
