/*
 * Builds a row of three captioned lamps. flashTx() and flashRx() light a lamp and restart its
 * single-shot timer, whose timeout puts it out again. The aktiv lamp simply follows setActive().
 */
#include "links/portlamps.h"

#include "dialogs/lamp.h"

#include <QHBoxLayout>
#include <QLabel>

namespace links
{

namespace
{

dialogs::Lamp *addLamp(QHBoxLayout *row, const QString &caption, const QColor &on)
{
    auto *lamp = new dialogs::Lamp;
    // Lit in the given colour, dark grey when off.
    lamp->setColors(on, Qt::darkGray);
    row->addWidget(lamp);
    row->addWidget(new QLabel(caption));
    row->addSpacing(8);
    return lamp;
}

} // namespace

PortLamps::PortLamps(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    tx_ = addLamp(row, QStringLiteral("Tx"), Qt::green);
    rx_ = addLamp(row, QStringLiteral("Rx"), Qt::yellow);
    aktiv_ = addLamp(row, QStringLiteral("aktiv"), Qt::red);
    row->addStretch();

    // Single-shot, so each flash ends once FlashMs after its last start.
    for (QTimer *t : {&txOff_, &rxOff_}) {
        t->setSingleShot(true);
        t->setInterval(FlashMs);
    }
    connect(&txOff_, &QTimer::timeout, this, [this] { tx_->setLit(false); });
    connect(&rxOff_, &QTimer::timeout, this, [this] { rx_->setLit(false); });
}

void PortLamps::flashTx()
{
    tx_->setLit(true);
    // Restarting a running timer postpones its timeout, so steady traffic keeps the lamp lit
    // without gaps.
    txOff_.start();
}

void PortLamps::flashRx()
{
    rx_->setLit(true);
    rxOff_.start();
}

void PortLamps::setActive(bool open)
{
    aktiv_->setLit(open);
}

} // namespace links
