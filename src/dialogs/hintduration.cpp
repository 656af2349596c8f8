#include "dialogs/hintduration.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace dialogs
{
namespace
{
int gDuration = -1;

// Widgets that set a duration of their own keep it; the rest get the program's before Qt
// shows their hint.
class HintFilter : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip && watched->isWidgetType() && gDuration > 0) {
            auto *w = static_cast<QWidget *>(watched);
            if (w->toolTipDuration() <= 0 || w->property("vrtHintDuration").toBool()) {
                w->setToolTipDuration(gDuration);
                w->setProperty("vrtHintDuration", true);
            }
        }
        return false;
    }
};
HintFilter *gFilter = nullptr;
} // namespace

void SetHintDuration(int ms)
{
    gDuration = (ms == PlatformHintDuration || ms < 1) ? -1 : ms;
    if (gDuration > 0 && !gFilter && qApp) {
        gFilter = new HintFilter(qApp);
        qApp->installEventFilter(gFilter);
    }
}

int HintDuration()
{
    return gDuration;
}

} // namespace dialogs
