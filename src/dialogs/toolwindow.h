#pragma once
// Base of the program's small tool windows (device link, operator panel, oscilloscope, X-Y-T,
// settings): no system buttons, a fixed placement when shown, and a letter that hides the
// window when typed to the window itself. Keys typed to the window itself are swallowed.
#include <QWidget>

namespace dialogs {

class ToolWindow : public QWidget
{
    Q_OBJECT
public:
    explicit ToolWindow(const QString &className, const QString &caption, QWidget *parent = nullptr);

    // Placed at `left`, with its top `fromBottom` pixels above the bottom of the screen.
    void setBottomPlacement(int left, int width, int height, int fromBottom = 401);
    void setCentredPlacement(int width, int height);
    // The letter (either case) that hides the window; Escape with hideOnEscape.
    void setHideKey(QChar letter) { hideKey_ = letter.toUpper(); }
    void setHideOnEscape(bool on) { hideOnEscape_ = on; }
    void setSwallowKeys(bool on) { swallowKeys_ = on; }
    // Placed only when first shown; afterwards it keeps the size and place the operator gave.
    void setKeepOperatorGeometry(bool on) { keepGeometry_ = on; }

    // Show or hide as the main window's keys do: a shown window stays on top.
    void toggleOnTop();

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void place();
    enum class Placement { None, Bottom, Centred } placement_ = Placement::None;
    int left_ = 0, width_ = 0, height_ = 0, fromBottom_ = 401;
    QChar hideKey_;
    bool hideOnEscape_ = false;
    bool swallowKeys_ = true;
    bool keepGeometry_ = false;
    bool placed_ = false;
};

} // namespace dialogs
