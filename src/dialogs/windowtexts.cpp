#include "dialogs/windowtexts.h"

#include "dialogs/translate.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTableWidget>
#include <QWidget>

namespace dialogs
{
namespace
{
constexpr char KeepProperty[] = "vrtKeepText";
WindowSectionFilter gFilter;

bool hasLetter(const QString &t)
{
    for (const QChar c : t)
        if (c.isLetter()) return true;
    return false;
}

// One text slot of an object: what it showed when we last set it and where it came from.
// Stored on the object itself so it goes away with it.
void translateSlot(QObject *obj, const char *slot, const QString &current, const QString &section,
                   const std::function<void(const QString &)> &set)
{
    const QByteArray prop = QByteArray("vrtTr.") + slot;
    const QStringList state = obj->property(prop.constData()).toStringList();
    const bool seen = state.size() == 3;
    QString sec, native;
    NativeText origin;
    if (current.isEmpty()) {
        if (!seen) obj->setProperty(prop.constData(), QStringList{section, QString(), QString()});
        return;
    }
    if (seen && state[2] == current && !state[1].isEmpty()) {
        sec = state[0];
        native = state[1];
    } else if (NativeOf(current, &origin) &&
               (origin.section == GlobalSection || origin.section == section || seen)) {
        // Set through Translate, or a caption of this window: keep where it came from. A
        // caption of another window with the same words is this window's own caption.
        sec = origin.section;
        native = origin.text;
    } else if (!seen && hasLetter(current)) {
        sec = section; // first sight of a fixed caption
        native = current;
    } else {
        return; // the program set this text itself
    }
    const QString shown = TranslateIn(sec, native);
    if (shown != current) set(shown);
    obj->setProperty(prop.constData(), QStringList{sec, native, shown});
}

bool kept(const QObject *o)
{
    return o->property(KeepProperty).toBool();
}

void translateAction(QAction *a, const QString &section)
{
    if (a->isSeparator() || kept(a)) return;
    translateSlot(a, "text", a->text(), section, [a](const QString &t) { a->setText(t); });
    if (QMenu *m = a->menu())
        for (QAction *sub : m->actions())
            translateAction(sub, section);
}

void translateWidget(QWidget *w, const QString &section)
{
    for (QAction *a : w->actions())
        translateAction(a, section);
    if (kept(w)) return;
    if (w->isWindow() && !qobject_cast<QMenu *>(w))
        translateSlot(w, "title", w->windowTitle(), section,
                      [w](const QString &t) { w->setWindowTitle(t); });
    translateSlot(w, "tip", w->toolTip(), section, [w](const QString &t) { w->setToolTip(t); });
    if (auto *l = qobject_cast<QLabel *>(w)) {
        translateSlot(w, "text", l->text(), section, [l](const QString &t) { l->setText(t); });
    } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        translateSlot(w, "text", b->text(), section, [b](const QString &t) { b->setText(t); });
    } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
        translateSlot(w, "text", g->title(), section, [g](const QString &t) { g->setTitle(t); });
    } else if (auto *c = qobject_cast<QComboBox *>(w)) {
        if (c->isEditable()) return; // typed values
        for (int i = 0; i < c->count(); ++i) {
            const QByteArray slot = "item" + QByteArray::number(i);
            translateSlot(w, slot.constData(), c->itemText(i), section,
                          [c, i](const QString &t) { c->setItemText(i, t); });
        }
    } else if (auto *t = qobject_cast<QTableWidget *>(w)) {
        for (int i = 0; i < t->columnCount(); ++i) {
            QTableWidgetItem *h = t->horizontalHeaderItem(i);
            if (!h) continue;
            const QByteArray slot = "head" + QByteArray::number(i);
            translateSlot(w, slot.constData(), h->text(), section,
                          [h](const QString &s) { h->setText(s); });
        }
    } else if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
        for (int i = 0; i < tabs->count(); ++i) {
            const QByteArray slot = "tab" + QByteArray::number(i);
            translateSlot(w, slot.constData(), tabs->tabText(i), section,
                          [tabs, i](const QString &s) { tabs->setTabText(i, s); });
        }
    }
}

// Our windows carry a name; Qt's own helper windows (tool tips, pop-ups of controls, the
// edit menu of a line edit) do not, or have one starting with "qt".
bool isProgramWindow(const QWidget *w)
{
    const QString name = w->objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt"));
}

class ShowFilter : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            if (w->isWindow() && HasTranslator()) TranslateWindowTexts(w);
        }
        return false;
    }
};
ShowFilter *gShowFilter = nullptr;
} // namespace

void KeepText(QObject *object)
{
    if (object) object->setProperty(KeepProperty, true);
}

QString WindowSection(const QWidget *window)
{
    if (const auto *m = qobject_cast<const QMenu *>(window)) {
        const QWidget *owner = m->parentWidget();
        while (owner && qobject_cast<const QMenu *>(owner->window()) && owner->parentWidget())
            owner = owner->parentWidget();
        if (owner) return owner->window()->objectName();
    }
    return window->objectName();
}

void TranslateWindowTexts(QWidget *window)
{
    if (!window || !HasTranslator()) return;
    // A pop-up menu belongs to the window that owns it.
    const QWidget *owner = window;
    if (qobject_cast<QMenu *>(window) && window->parentWidget())
        owner = window->parentWidget()->window();
    if (!isProgramWindow(owner) && !isProgramWindow(window)) return;
    const QString section = WindowSection(window);
    if (section.isEmpty() || (gFilter && !gFilter(section))) return;
    translateWidget(window, section);
    const QList<QWidget *> children = window->findChildren<QWidget *>();
    for (QWidget *c : children)
        if (!c->isWindow() || qobject_cast<QMenu *>(c)) translateWidget(c, section);
}

void TranslateAllWindows()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows)
        TranslateWindowTexts(w);
    // Windows inside windows (a dialog parented to the main window) are top-level too, and
    // menus are found through their owners' actions.
}

void InstallWindowTranslation()
{
    if (gShowFilter || !qApp) return;
    gShowFilter = new ShowFilter(qApp);
    qApp->installEventFilter(gShowFilter);
}

void SetWindowSectionFilter(WindowSectionFilter filter)
{
    gFilter = std::move(filter);
}

} // namespace dialogs
