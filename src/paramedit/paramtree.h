#pragma once
// The parameter tree: sections with their variables as nodes whose texts are the markup of
// markup.h, kept sorted by their text, rendered and edited through NodeDelegate.
#include <QTreeWidget>

namespace paramedit
{

class NodeDelegate;
class ProfileIni;

class ParamTree : public QTreeWidget
{
    Q_OBJECT
public:
    // Role of a dependent value's stored form (a QStringList {shown, stored}).
    static constexpr int DependentRole = Qt::UserRole + 1;

    explicit ParamTree(QWidget *parent = nullptr);

    // The catalogue file the nodes are built and written back with.
    void setCatalogues(ProfileIni *catalogues) { catalogues_ = catalogues; }
    ProfileIni &catalogues() const;

    void loadLines(const QStringList &lines);
    QStringList toLines() const;

    static QString nodeText(const QTreeWidgetItem *item);
    static bool isSection(const QTreeWidgetItem *item);
    // The section node of a node (itself for a section), nullptr at the top level.
    static QTreeWidgetItem *sectionOf(QTreeWidgetItem *item);

    QTreeWidgetItem *addSection(const QString &name);
    // A plain variable with the value "?" as first child of `section` (top level if null).
    QTreeWidgetItem *addVariable(QTreeWidgetItem *section, const QString &key);
    void makeFreeText(QTreeWidgetItem *item);
    // The dependent values after a catalogue variable took a new choice.
    void applyChoice(QTreeWidgetItem *item);

    // Starts the inline editor of a variable node; a yes/no value switches at once.
    void editLink(QTreeWidgetItem *item);
    NodeDelegate *delegate() const { return delegate_; }
    bool editing() const { return state() == EditingState; }
    // Ends an open inline edit with its value taken over.
    void commitEdit();

    QTreeWidgetItem *findVariable(const QString &section, const QString &key) const;
    QTreeWidgetItem *findSection(const QString &section) const;

signals:
    void choiceChanged(QTreeWidgetItem *item);

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    QTreeWidgetItem *newItem(const QString &text);
    NodeDelegate *delegate_;
    ProfileIni *catalogues_ = nullptr;
};

} // namespace paramedit
