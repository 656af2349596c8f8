#pragma once
// A small round lamp with two colours that can blink between them (measuring lamp, port lamps).
#include <QColor>
#include <QTimer>
#include <QWidget>

namespace dialogs {

class Lamp : public QWidget
{
    Q_OBJECT
public:
    explicit Lamp(QWidget *parent = nullptr);

    // Lit shows `on`, unlit `off`; blinking alternates them every `periodMs` / 2.
    void setColors(const QColor &on, const QColor &off);
    void setLit(bool lit);
    void setBlinking(bool blinking, int periodMs = 250);
    bool isBlinking() const { return timer_.isActive(); }
    QColor currentColor() const { return lit_ ? on_ : off_; }

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor on_ = Qt::red, off_ = Qt::gray;
    bool lit_ = false;
    QTimer timer_;
};

} // namespace dialogs
