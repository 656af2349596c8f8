/*
 * Implements a tool window whose setters only store a placement and resize, while place() turns
 * that placement into a position on the current screen when showEvent runs. Typed keys can hide
 * the window, and the others are swallowed unless that is switched off.
 */
#include "dialogs/toolwindow.h"

#include "dialogs/translate.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

namespace dialogs {

ToolWindow::ToolWindow(const QString &className, const QString &caption, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    // The object name becomes the window's translation section, and a non-empty name marks it as a
    // program window for the window-text translation.
    setObjectName(className);
    setWindowTitle(Translate(caption));
}

void ToolWindow::setBottomPlacement(int left, int width, int height, int fromBottom)
{
    placement_ = Placement::Bottom;
    left_ = left;
    width_ = width;
    height_ = height;
    fromBottom_ = fromBottom;
    resize(width, height);
}

void ToolWindow::setCentredPlacement(int width, int height)
{
    placement_ = Placement::Centred;
    width_ = width;
    height_ = height;
    resize(width, height);
}

void ToolWindow::place()
{
    const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    // With no screen known, a 1024 by 768 area is used. On a 1080-pixel-high screen with the
    // default 401, the bottom placement puts the top at y 679. Centring 400 by 300 on 1920 by 1080
    // gives (760, 390). With Placement::None the window stays where it is.
    const QRect area = s ? s->geometry() : QRect(0, 0, 1024, 768);
    if (placement_ == Placement::Bottom)
        setGeometry(left_, area.height() - fromBottom_, width_, height_);
    else if (placement_ == Placement::Centred)
        setGeometry(area.x() + (area.width() - width_) / 2, area.y() + (area.height() - height_) / 2,
                    width_, height_);
}

void ToolWindow::showEvent(QShowEvent *e)
{
    // The window is placed on every show, unless the operator's geometry is to be kept and the
    // first placement has already happened.
    if (!(keepGeometry_ && placed_))
        place();
    placed_ = true;
    QWidget::showEvent(e);
}

void ToolWindow::toggleOnTop()
{
    if (isVisible()) {
        hide();
        return;
    }
    // The flag is set while the window is hidden; setting a window flag hides a shown widget, so
    // this has to come before show().
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    show();
    raise();
}

void ToolWindow::keyPressEvent(QKeyEvent *e)
{
    const QString t = e->text();
    // Only a single typed character counts. It is compared in upper case, so either case of the
    // letter works, and a null hideKey_ turns this off.
    if (!hideKey_.isNull() && t.size() == 1 && t.at(0).toUpper() == hideKey_) {
        hide();
        e->accept();
        return;
    }
    if (hideOnEscape_ && e->key() == Qt::Key_Escape) {
        hide();
        e->accept();
        return;
    }
    // Keys are swallowed by default, so unused keys never reach the parent widget.
    if (swallowKeys_)
        e->accept();
    else
        QWidget::keyPressEvent(e);
}

} // namespace dialogs
