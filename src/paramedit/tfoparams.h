#pragma once
// TFoParams, the modal INI parameter editor: a tool bar (open, OK, cancel) over the parameter
// tree. The caller fills lines() before exec() and reads them back afterwards: the tree is built
// from the lines when the window is shown and the lines are rebuilt from the tree when it
// closes (and around the catalogue editor, so the tree picks up the new choices).
#include <QDialog>
#include <QStringList>

class QAction;
class QMenu;
class QToolButton;
class QTreeWidgetItem;

namespace paramedit
{

class ParamTree;

class TFoParams : public QDialog
{
    Q_OBJECT
public:
    static constexpr QRect DesignBounds{427, 210, 522, 423};

    explicit TFoParams(QWidget *parent = nullptr);

    QStringList lines() const { return lines_; }
    void setLines(const QStringList &lines);
    // The file being edited, as notices name it.
    void setFileName(const QString &name);

    ParamTree *tree() const { return Tree; }
    QToolButton *openButton() const { return openbtn; }
    QToolButton *okButton() const { return OKBtn; }
    QToolButton *escButton() const { return ESCBtn; }
    QToolButton *spacer() const { return Platzhalter; }
    QMenu *popupMenu() const { return Popup; }

    // The menu commands on the current node.
    void NeueVariableClick();
    void NeuerAbschnittClick();
    void KatalogClick();
    void AlsTextClick();
    void LoeschenClick();

    // Rebuilds the tree from the lines / the lines from the tree.
    void buildTree();
    void rebuildLines();

    void done(int result) override;

signals:
    // The catalogue editor is about to open (tests answer it from here).
    void catalogueEditorOpening(TFoParams *editor);

protected:
    void showEvent(QShowEvent *e) override;
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void openbtnClick();
    void showPopup(const QPoint &pos);
    void updateMenu();

    ParamTree *Tree;
    QToolButton *openbtn;
    QToolButton *Platzhalter;
    QToolButton *ESCBtn;
    QToolButton *OKBtn;
    QMenu *Popup;
    QAction *NeueVariable, *NeuerAbschnitt, *Katalog, *AlsText, *Loeschen;
    QStringList lines_;
    bool built_ = false;
};

} // namespace paramedit
