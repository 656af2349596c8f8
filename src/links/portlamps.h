#pragma once
// The bottom strip of a link window: lamps for transmit ("Tx"), receive ("Rx") and an open
// port ("aktiv"). Tx and Rx light up for FlashMs after each transfer.
#include <QTimer>
#include <QWidget>

namespace dialogs
{
class Lamp;
}

namespace links
{

class PortLamps : public QWidget
{
    Q_OBJECT
public:
    static constexpr int FlashMs = 100;

    explicit PortLamps(QWidget *parent = nullptr);

    void flashTx();
    void flashRx();
    void setActive(bool open);

    dialogs::Lamp *tx() const { return tx_; }
    dialogs::Lamp *rx() const { return rx_; }
    dialogs::Lamp *aktiv() const { return aktiv_; }

private:
    dialogs::Lamp *tx_, *rx_, *aktiv_;
    QTimer txOff_, rxOff_;
};

} // namespace links
