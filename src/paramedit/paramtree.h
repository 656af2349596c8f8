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
    // Role of the value to write while a node shows another text (a QStringList {shown,
    // stored}): a dependent value's stored form, a literal "?", a catalogue value as the file
    // held it.
    static constexpr int StoredRole = Qt::UserRole + 1;
    // Role of a section's lines that are neither variables nor headers (a QStringList): kept
    // and written back after its variables.
    static constexpr int PlainLinesRole = Qt::UserRole + 2;
    // Role of a node's place in the file, which orders nodes of the same name.
    static constexpr int OrderRole = Qt::UserRole + 3;

    explicit ParamTree(QWidget *parent = nullptr);

    // The file being edited, as notices name it.
    void setFileName(const QString &name) { fileName_ = name; }
    QString fileName() const { return fileName_; }
    // Sets a variable's shown value as the operator entered it ("" for the empty value);
    // false, with a notice, for a value the file cannot hold.
    bool setValue(QTreeWidgetItem *item, const QString &value);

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
    QString fileName_;
    int order_ = 0;
};

} // namespace paramedit
