#pragma once
// Draws the node markup of the parameter tree (a section as a gradient strip with its icon,
// a variable as its key and the link as an editable field) and makes the link's inline editor:
// a text field, a folder chooser, a number field or a drop-down of the link's choices.
#include <QPixmap>
#include <QStyledItemDelegate>

namespace paramedit
{

class NodeDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int RowHeight = 18;

    explicit NodeDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Where the link's field of a variable node is drawn inside the row `option.rect`.
    static QRect linkRect(const QStyleOptionViewItem &option, const QString &nodeText);
    // The text of the editor as typed.
    static QString editorText(QWidget *editor);
    static QPixmap sectionIcon();

signals:
    void linkClicked(const QModelIndex &index);
    // A catalogue variable took another choice.
    void choiceEdited(const QModelIndex &index);
    // End in an open drop-down: the editor window ends as End does elsewhere.
    void endPressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace paramedit
