/*
 * Draws and edits the rows of the parameter tree from their node texts. Most methods reparse the
 * row's text with ParseNode. linkRect computes the value field's box from the font metrics of
 * "name : " and the shown value. paint, editorEvent, helpEvent and updateEditorGeometry all use
 * that box, so the drawn field, the click area, the tooltip area and the editor position coincide.
 * createEditor picks an editor by link kind, setEditorData fills it, and setModelData writes the
 * result back through ParamTree::setValue. An event filter on parts of the editors turns End,
 * Enter, Esc and focus loss into the delegate's signals.
 */
#include "paramedit/nodedelegate.h"

#include "paramedit/linkeditors.h"
#include "paramedit/markup.h"
#include "paramedit/paramtree.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <limits>

namespace paramedit
{
namespace
{

// TextIndent is the space left of the key. FieldPadding is the inner margin on each side of the
// value inside its box.
constexpr int TextIndent = 4;
constexpr int FieldPadding = 4;

// The suffix marks list and folder values as openable. It is part of the measured width, so the
// field grows with it.
QString shownValue(const ParsedNode &n)
{
    switch (n.kind) {
    case LinkKind::List:
        return n.value + QStringLiteral("  ▾");
    case LinkKind::Dir:
        return n.value + QStringLiteral("  …");
    default:
        return n.value;
    }
}

// The trimmed name plus " : " is drawn and measured the same way in paint, sizeHint and linkRect,
// so the field starts right after it.
QString headOf(const ParsedNode &n)
{
    return n.name + QStringLiteral(" : ");
}

} // namespace

NodeDelegate::NodeDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

// Painted again on each call. paint uses its width to place the section name.
QPixmap NodeDelegate::sectionIcon()
{
    // A small folder: the section's image of the tree's image list.
    QPixmap pm(14, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(128, 96, 0));
    p.setBrush(QColor(255, 214, 90));
    p.drawRect(0, 2, 13, 9);
    p.drawRect(0, 0, 5, 2);
    return pm;
}

// With a row from x = 0 to 299, a 60-pixel head and a 30-pixel value, the field starts at 64 and
// is 38 wide. If the head were 300 pixels, the width would drop to the minimum of 1.
QRect NodeDelegate::linkRect(const QStyleOptionViewItem &option, const QString &nodeText)
{
    const ParsedNode n = ParseNode(nodeText);
    // Sections have no field. The empty rect contains no point, so clicks and tooltips on section
    // rows pass on.
    if (n.section) return QRect();
    const QFontMetrics fm(option.font);
    const QRect r = option.rect;
    const int left = r.left() + TextIndent + fm.horizontalAdvance(headOf(n));
    const int width = fm.horizontalAdvance(shownValue(n)) + 2 * FieldPadding;
    return QRect(left, r.top() + 1, std::max(1, std::min(width, r.right() - left)), r.height() - 2);
}

void NodeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // The markup itself is never drawn: the row's background and selection, then our parts.
    opt.text.clear();
    const QWidget *w = opt.widget;
    (w ? w->style() : QApplication::style())
        ->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);

    const ParsedNode n = ParseNode(text);
    const QRect r = option.rect;
    const bool selected = opt.state & QStyle::State_Selected;
    painter->save();
    painter->setFont(option.font);
    if (n.section) {
        // A section row is a gradient from aqua to blue. When selected, it gets a 2-pixel frame in
        // the highlight colour instead of a fill.
        QLinearGradient g(r.topLeft(), r.topRight());
        g.setColorAt(0, QColor(0, 255, 255));
        g.setColorAt(1, QColor(0, 0, 255));
        painter->fillRect(r.adjusted(0, 0, 0, -1), g);
        if (selected) {
            painter->setPen(QPen(opt.palette.highlight().color(), 2));
            painter->drawRect(r.adjusted(1, 1, -1, -2));
        }
        const QPixmap icon = sectionIcon();
        painter->drawPixmap(r.left() + 2, r.top() + (r.height() - icon.height()) / 2, icon);
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->setPen(Qt::black);
        painter->drawText(r.adjusted(icon.width() + 6, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                          n.name);
    } else {
        painter->setPen(selected ? opt.palette.highlightedText().color()
                                 : opt.palette.text().color());
        painter->drawText(r.adjusted(TextIndent, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                          headOf(n));
        // The field is white with blue text whatever the selection, so the value stands out even
        // on a selected row.
        const QRect link = linkRect(option, text);
        painter->fillRect(link, Qt::white);
        painter->setPen(QColor(150, 150, 150));
        painter->drawRect(link.adjusted(0, 0, -1, -1));
        painter->setPen(QColor(0, 0, 192));
        painter->drawText(link.adjusted(FieldPadding, 0, -FieldPadding / 2, 0),
                          Qt::AlignVCenter | Qt::AlignLeft, shownValue(n));
    }
    painter->restore();
}

QSize NodeDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const ParsedNode n = ParseNode(index.data(Qt::DisplayRole).toString());
    const QFontMetrics fm(option.font);
    // Sections get room for the icon and a margin. Variables get the indent, the head, the value
    // and three paddings: two inside the field and one after it. The height is always RowHeight.
    const int width = n.section ? fm.horizontalAdvance(n.name) + 40
                                : TextIndent + fm.horizontalAdvance(headOf(n)) +
                                      fm.horizontalAdvance(shownValue(n)) + 3 * FieldPadding;
    return QSize(width, RowHeight);
}

QWidget *NodeDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const ParsedNode n = ParseNode(index.data(Qt::DisplayRole).toString());
    QWidget *editor = nullptr;
    switch (n.kind) {
    case LinkKind::Dir: {
        auto *dir = new DirEdit(parent);
        // Only the inner line edit is filtered, because its Enter, Esc and focus loss must close
        // the whole DirEdit. The const_cast is needed since createEditor is const.
        dir->lineEdit()->installEventFilter(const_cast<NodeDelegate *>(this));
        editor = dir;
        break;
    }
    case LinkKind::Spin:
        editor = new SpinEdit(parent);
        break;
    case LinkKind::List:
    case LinkKind::Toggle: {
        // Toggle always offers Nein and Ja, whatever its props. List offers the choices parsed
        // from its props.
        auto *box = new QComboBox(parent);
        box->addItems(n.kind == LinkKind::Toggle
                          ? QStringList{QStringLiteral("Nein"), QStringLiteral("Ja")}
                          : n.choices);
        // End ends the whole editor, in the list too, rather than picking the last choice.
        box->view()->installEventFilter(const_cast<NodeDelegate *>(this));
        // A pick ends the edit at once, as a drop-down link does.
        connect(box, &QComboBox::activated, this, [this, box] {
            // The captured this is const inside a const method, so the signals are emitted through
            // a cast.
            auto *self = const_cast<NodeDelegate *>(this);
            emit self->commitData(box);
            emit self->closeEditor(box);
        });
        editor = box;
        break;
    }
    default: {
        auto *edit = new QLineEdit(parent);
        edit->setFrame(false);
        editor = edit;
        break;
    }
    }
    editor->setFont(option.font);
    editor->setAutoFillBackground(true);
    // A value of any length is kept whole (a line edit cuts at 32 767 characters by default).
    for (QLineEdit *line : editor->findChildren<QLineEdit *>())
        line->setMaxLength(std::numeric_limits<int>::max());
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setMaxLength(std::numeric_limits<int>::max());
    return editor;
}

void NodeDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const ParsedNode n = ParseNode(index.data(Qt::DisplayRole).toString());
    // A shown "?" means empty, so the text editors start empty. The combo box, below, still looks
    // for the shown text, "?" included.
    const QString value = n.value == markup::EmptyValue ? QString() : n.value;
    if (auto *box = qobject_cast<QComboBox *>(editor)) {
        // MatchFixedString ignores case, so a stored "ja" selects the "Ja" entry.
        int at = box->findText(n.value, Qt::MatchFixedString);
        if (at < 0) {
            // A value outside the choices stays as it is until the operator picks one.
            box->insertItem(0, n.value);
            at = 0;
        }
        box->setCurrentIndex(at);
    } else if (auto *dir = qobject_cast<DirEdit *>(editor)) {
        dir->setText(value);
    } else if (auto *spin = qobject_cast<SpinEdit *>(editor)) {
        spin->setText(value);
    } else if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
        edit->setText(value);
        // The whole value is selected, so typing replaces it.
        edit->selectAll();
    }
}

QString NodeDelegate::editorText(QWidget *editor)
{
    // The editor holds the value itself: it was decoded once when the node was read.
    if (auto *box = qobject_cast<QComboBox *>(editor)) return box->currentText();
    if (auto *dir = qobject_cast<DirEdit *>(editor)) return dir->text();
    if (auto *spin = qobject_cast<SpinEdit *>(editor)) return spin->text();
    if (auto *edit = qobject_cast<QLineEdit *>(editor)) return edit->text();
    return QString();
}

void NodeDelegate::setModelData(QWidget *editor, QAbstractItemModel *,
                                const QModelIndex &index) const
{
    // The item is reached through the parent ParamTree. A delegate that is not parented to one
    // writes nothing.
    auto *tree = qobject_cast<ParamTree *>(parent());
    QTreeWidgetItem *item = tree ? tree->itemFromIndex(index) : nullptr;
    if (!item) return;
    const ParsedNode n = ParseNode(item->text(0));
    const QString text = editorText(editor);
    // A shown "?" counts as empty, except when the item's StoredRole holds a two-entry list; then
    // "?" is compared as ordinary text.
    const bool emptyBefore = n.value == markup::EmptyValue &&
                             item->data(0, ParamTree::StoredRole).toStringList().size() != 2;
    // Unchanged: the empty value left empty, or the same text.
    if (n.section || (text.isEmpty() ? emptyBefore : (text == n.value && !emptyBefore))) return;
    // Held as a persistent index so that, if setValue rearranges the rows, choiceEdited still
    // names this row, or is skipped once the row is gone.
    const QPersistentModelIndex at(index);
    // When setValue returns false, no signal is sent.
    if (!tree->setValue(item, text)) return;
    if (n.kind == LinkKind::List && at.isValid())
        emit const_cast<NodeDelegate *>(this)->choiceEdited(at);
}

void NodeDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    QRect link = linkRect(option, text);
    // Sized to the text, with room to type and for the editor's own buttons.
    int minWidth = 80;
    // Folder editors need room for the path and the button, and spin editors for the arrows. A
    // combo box takes its own size hint.
    if (qobject_cast<DirEdit *>(editor)) minWidth = 240;
    if (auto *box = qobject_cast<QComboBox *>(editor)) minWidth = box->sizeHint().width();
    if (qobject_cast<SpinEdit *>(editor)) minWidth = 100;
    // A 50-pixel field plus 24 gives 74, which a line edit raises to its minimum of 80. A
    // 120-pixel field becomes 144.
    link.setWidth(std::max(link.width() + 24, minWidth));
    link.setTop(option.rect.top());
    // The editor starts at the row's top and may be taller than the row when its size hint asks
    // for more.
    link.setHeight(std::max(option.rect.height(), editor->sizeHint().height()));
    editor->setGeometry(link);
}

bool NodeDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                               const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // A left release inside the field emits linkClicked and is consumed, so the base class does
    // not also act on it. Elsewhere in the row, the base handling runs as usual.
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(event);
        const QString text = index.data(Qt::DisplayRole).toString();
        if (me->button() == Qt::LeftButton &&
            linkRect(option, text).contains(me->position().toPoint())) {
            emit linkClicked(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool NodeDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                             const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Inside the field, the tooltip shows the full parsed value, which the field may have clipped.
    // Anywhere else in a row, tooltips are hidden and the event is still consumed, so the base
    // class's item tooltip never appears.
    if (event->type() == QEvent::ToolTip) {
        const QString text = index.data(Qt::DisplayRole).toString();
        const QRect link = linkRect(option, text);
        if (link.contains(event->pos())) {
            QToolTip::showText(event->globalPos(), ParseNode(text).value, view, link);
            return true;
        }
        QToolTip::hideText();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

bool NodeDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        QComboBox *box = qobject_cast<QComboBox *>(watched);
        // From the list of an open drop-down, the combo box is looked for two parents up.
        if (!box && watched->parent()) // the list of an open drop-down
            box = qobject_cast<QComboBox *>(watched->parent()->parent());
        // Only End with no modifier, or from the keypad, is taken; Ctrl+End passes on. The popup
        // is hidden before endPressed is sent.
        if (box && ke->key() == Qt::Key_End &&
            (ke->modifiers() == Qt::NoModifier || ke->modifiers() == Qt::KeypadModifier)) {
            box->hidePopup();
            emit endPressed();
            return true;
        }
    }
    // The folder editor's text field: Enter, Esc and leaving it end the edit of the whole editor.
    if (auto *edit = qobject_cast<QLineEdit *>(watched)) {
        if (auto *dir = qobject_cast<DirEdit *>(edit->parentWidget())) {
            if (event->type() == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent *>(event)->key();
                if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                    emit commitData(dir);
                    emit closeEditor(dir, QAbstractItemDelegate::NoHint);
                    return true;
                }
                if (key == Qt::Key_Escape) {
                    emit closeEditor(dir, QAbstractItemDelegate::RevertModelCache);
                    return true;
                }
            } else if (event->type() == QEvent::FocusOut && !dir->choosing()) {
                QWidget *f = QApplication::focusWidget();
                if (!f || (f != dir && !dir->isAncestorOf(f))) {
                    emit commitData(dir);
                    emit closeEditor(dir, QAbstractItemDelegate::NoHint);
                }
            }
            // Events of the folder field not handled here go on to the field itself, and the base
            // filter never sees them.
            return false;
        }
    }
    // While the chooser is open, the base filter would take the DirEdit's focus loss as the end of
    // the edit. Skipping it keeps the editor open.
    if (auto *dir = qobject_cast<DirEdit *>(watched); dir && dir->choosing()) return false;
    return QStyledItemDelegate::eventFilter(watched, event);
}

} // namespace paramedit
