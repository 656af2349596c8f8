#include "dialogs/modalfront.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace dialogs
{
namespace
{

class ModalFront : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Show && o->isWidgetType())
            BringModalToFront(static_cast<QWidget *>(o));
        return false;
    }
};

} // namespace

void BringModalToFront(QWidget *w)
{
    if (!w || !w->isWindow() || !w->isModal()) return;
    // The show event comes before the window is mapped: the hint set now is the one the
    // window manager sees when it maps the window.
    if (!(w->windowFlags() & Qt::WindowStaysOnTopHint)) {
        w->overrideWindowFlags(w->windowFlags() | Qt::WindowStaysOnTopHint);
        if (QWindow *h = w->windowHandle()) h->setFlags(h->flags() | Qt::WindowStaysOnTopHint);
    }
    // Raised and activated once the show has finished (the dialog's own event loop runs then).
    QTimer::singleShot(0, w, [p = QPointer<QWidget>(w)] {
        if (!p || !p->isVisible()) return;
        p->raise();
        p->activateWindow();
    });
}

void InstallModalFront()
{
    static QPointer<ModalFront> installed;
    QCoreApplication *app = QApplication::instance();
    if (!app || installed) return;
    installed = new ModalFront(app);
    app->installEventFilter(installed);
}

} // namespace dialogs
