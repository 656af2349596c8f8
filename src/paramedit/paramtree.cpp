/*
 * Holds an INI file as a sorted tree. Each section is a top-level node with its variables as
 * children, and variables before any header are top-level nodes too. loadLines builds nodes
 * through VariableNodeFor, keeping in StoredRole what a node's text cannot give back and in
 * PlainLinesRole the lines that are not settings. toLines walks the tree in sorted order and
 * rebuilds the lines through LineForNode with those roles. Edits pass through editLink, setValue
 * and applyChoice, which rewrite node texts and reset StoredRole so that the new value is written.
 */
#include "paramedit/paramtree.h"

#include "paramedit/entrycheck.h"
#include "paramedit/markup.h"
#include "paramedit/nodedelegate.h"
#include "paramedit/nodes.h"
#include "paramedit/profileini.h"
#include "runtime/inistore.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <algorithm>

namespace paramedit
{
namespace
{

// Nodes sort by their names without regard to case, so sections and keys come in the
// alphabetical order of their names; nodes of the same name keep their order in the file, so a
// repeated key or section keeps its effect (the first one counts).
class NodeItem : public QTreeWidgetItem
{
public:
    // The name is parsed once here; operator< relies on it while setText later replaces only the
    // value.
    NodeItem(const QString &text, int order) : name_(ParseNode(text).name)
    {
        setText(0, text);
        setData(0, ParamTree::OrderRole, order);
    }
    bool operator<(const QTreeWidgetItem &other) const override
    {
        // The cast relies on every item of this tree being a NodeItem, which holds because newItem
        // creates them all.
        const QString &b = static_cast<const NodeItem &>(other).name_;
        // Example: "beta" with order 5 sorts before "Gamma" with order 1, and two "Alpha" nodes
        // sort by order, 2 before 7.
        const int c = name_.compare(b, Qt::CaseInsensitive);
        if (c != 0) return c < 0;
        return data(0, ParamTree::OrderRole).toInt() < other.data(0, ParamTree::OrderRole).toInt();
    }

private:
    QString name_; // a node's key or section name never changes
};

bool isTrueWord(const QString &v)
{
    // Any other word, "Nein" or the empty marker included, counts as false, so editLink switches
    // it to "Ja".
    return v.compare(QLatin1String("ja"), Qt::CaseInsensitive) == 0 ||
           v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
           v.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
}

} // namespace

ParamTree::ParamTree(QWidget *parent) : QTreeWidget(parent), delegate_(new NodeDelegate(this))
{
    setColumnCount(1);
    header()->hide();
    setItemDelegate(delegate_);
    setUniformRowHeights(true);
    // Editors open only through editLink, which is reached from a link click or from the keys in
    // keyPressEvent.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setFont(QFont(QStringLiteral("Lucida Sans Unicode")));
    QPalette pal = palette();
    pal.setColor(QPalette::Base, QColor(192, 192, 192));
    setPalette(pal);
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
    connect(delegate_, &NodeDelegate::linkClicked, this,
            [this](const QModelIndex &index) { editLink(itemFromIndex(index)); });
    connect(delegate_, &NodeDelegate::choiceEdited, this, [this](const QModelIndex &index) {
        if (QTreeWidgetItem *item = itemFromIndex(index)) {
            applyChoice(item);
            emit choiceChanged(item);
        }
    });
}

ProfileIni &ParamTree::catalogues() const
{
    // Without setCatalogues, the shared catalogue file is used.
    return catalogues_ ? *catalogues_ : CatalogueFile();
}

QString ParamTree::nodeText(const QTreeWidgetItem *item)
{
    return item ? item->text(0) : QString();
}

bool ParamTree::isSection(const QTreeWidgetItem *item)
{
    // Variable texts hold markup::LinkMark and section texts do not; null is no section.
    return item && !item->text(0).contains(markup::LinkMark);
}

QTreeWidgetItem *ParamTree::sectionOf(QTreeWidgetItem *item)
{
    if (!item) return nullptr;
    if (isSection(item)) return item;
    return item->parent();
}

QTreeWidgetItem *ParamTree::newItem(const QString &text)
{
    // order_ grows with each node made, so a node added after loading sorts after loaded nodes of
    // the same name.
    auto *item = new NodeItem(text, order_++);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only variable nodes can get an inline editor.
    if (text.contains(markup::LinkMark)) flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    return item;
}

void ParamTree::loadLines(const QStringList &lines)
{
    ProfileIni &cat = catalogues();
    // Catalogues changed on disk since they were last read are taken in before any node is built.
    cat.refresh();
    // With sorting off, insertions keep their order and trigger no sort until all nodes are in.
    setSortingEnabled(false);
    clear();
    // Built apart from the view and handed over at once: a large INI would otherwise pay for a
    // model update per node.
    QList<QTreeWidgetItem *> top;
    QTreeWidgetItem *current = nullptr;
    QList<QTreeWidgetItem *> children;
    auto closeSection = [&] {
        if (!current) return;
        std::reverse(children.begin(), children.end()); // each was added as first child
        current->addChildren(children);
        children.clear();
    };
    QList<QTreeWidgetItem *> looseVariables;
    QString section;
    order_ = 0;
    for (const QString &raw : lines) {
        const QString line = runtime::IniTrim(raw);
        // Blank lines are dropped and are not written back.
        if (line.isEmpty()) continue;
        if (const std::optional<QString> name = SectionOfLine(line)) {
            closeSection();
            current = newItem(SectionNodeText(*name));
            top.append(current);
            section = *name;
            continue;
        }
        const std::optional<QString> node = VariableNodeFor(section, line, cat);
        if (!node) {
            // Not a setting, but the operator's line: it stays in its section.
            if (current)
                current->setData(0, PlainLinesRole,
                                 current->data(0, PlainLinesRole).toStringList() << line);
            // A line that is not a setting and comes before any header is dropped.
            continue;
        }
        QTreeWidgetItem *item = newItem(*node);
        // Where the node's text alone would not give the line back (a literal "?", a catalogue
        // value matched without regard to case or outside its choices), the file's value is
        // kept beside it.
        QString s = section;
        // Example: with Values holding "ABC", the file's "Mode=abc" maps back to "Mode=ABC", so
        // {shown choice, "abc"} is kept and toLines writes "abc" while the choice stays. `s` is a
        // copy, leaving `section` untouched.
        if (LineForNode(*node, s, cat) != line) {
            const qsizetype eq = line.indexOf(u'=');
            item->setData(0, StoredRole,
                          QStringList{ParseNode(*node).value, runtime::IniTrim(line.mid(eq + 1))});
        }
        if (current)
            children.append(item);
        else
            looseVariables.prepend(item);
    }
    closeSection();
    addTopLevelItems(looseVariables + top);
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
    expandAll();
}

QStringList ParamTree::toLines() const
{
    QStringList out;
    QString section;
    const ProfileIni &cat = catalogues();
    auto add = [&](const QTreeWidgetItem *item) {
        std::optional<DependentValue> dep;
        // Only a two-entry list counts as a stored value; anything else writes the node's own
        // value.
        const QStringList d = item->data(0, StoredRole).toStringList();
        if (d.size() == 2) dep = DependentValue{d[0], d[1]};
        if (const std::optional<QString> line = LineForNode(item->text(0), section, cat, dep))
            out.append(*line);
    };
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem *top = topLevelItem(i);
        // The section node's line also sets `section`, so its children's catalogues are looked up
        // under that name.
        add(top);
        for (int c = 0; c < top->childCount(); ++c)
            add(top->child(c));
        // Plain lines follow all of the section's variables, so their place among them in the file
        // is not kept.
        out.append(top->data(0, PlainLinesRole).toStringList());
    }
    return out;
}

QTreeWidgetItem *ParamTree::addSection(const QString &name)
{
    QTreeWidgetItem *item = newItem(SectionNodeText(name));
    addTopLevelItem(item);
    return item;
}

QTreeWidgetItem *ParamTree::addVariable(QTreeWidgetItem *section, const QString &key)
{
    // A new variable starts as a plain text field with the empty value, whatever catalogue exists
    // for its key.
    QTreeWidgetItem *item = newItem(VariableNodeText(key, markup::EditLink, markup::EmptyValue));
    if (section) {
        section->insertChild(0, item);
        // Expanding makes the new child visible at once.
        section->setExpanded(true);
    } else {
        insertTopLevelItem(0, item);
    }
    return item;
}

void ParamTree::makeFreeText(QTreeWidgetItem *item)
{
    if (!item || isSection(item)) return;
    item->setText(0, ToFreeText(item->text(0)));
}

void ParamTree::applyChoice(QTreeWidgetItem *item)
{
    if (!item || isSection(item)) return;
    const ParsedNode edited = ParseNode(item->text(0));
    // The dependent values of a choice live in the catalogue named after the key alone.
    const std::optional<QString> kat = CatalogueName(edited.name);
    const ProfileIni &cat = catalogues();
    // Without a catalogue named after the key, the choice changes no other node.
    if (!kat || !cat.sectionExists(*kat)) return;
    const QStringList strings = CatalogueList(cat, *kat, QStringLiteral("Strings"));
    int pos = -1;
    // Example: with Strings "A","B","C", the choice "b" gives pos 1; a choice outside them leaves
    // pos -1, and every dependent gets the empty value.
    for (int i = 0; i < strings.size() && pos < 0; ++i)
        if (strings[i].compare(edited.value, Qt::CaseInsensitive) == 0) pos = i;

    QList<QTreeWidgetItem *> others;
    // The dependents are the node's siblings; at the top level, the other top-level variables.
    if (QTreeWidgetItem *section = item->parent()) {
        for (int i = 0; i < section->childCount(); ++i)
            others.append(section->child(i));
    } else {
        for (int i = 0; i < topLevelItemCount(); ++i)
            if (!isSection(topLevelItem(i))) others.append(topLevelItem(i));
    }
    for (QTreeWidgetItem *other : others) {
        if (other == item) continue;
        const QString key = ParseNode(other->text(0)).name;
        // Only keys the catalogue lists with a non-empty value are changed.
        if (cat.readString(*kat, key).trimmed().isEmpty()) continue;
        const QStringList list = CatalogueList(cat, *kat, key);
        // Example: the list "10","20","30" with pos 1 stores "20"; a pos past the list's end
        // stores an empty value.
        const QString stored = (pos >= 0 && pos < list.size()) ? list[pos] : QString();
        QString shown = stored;
        // A dependent with its own catalogue shows the choice for the stored value.
        if (const std::optional<QString> own = CatalogueName(key))
            if (const std::optional<Catalogue> c = ReadCatalogue(cat, *own))
                shown = c->shownFor(stored);
        if (shown.isEmpty()) shown = markup::EmptyValue;
        // The file gets the stored value while the node still shows its choice.
        if (shown != stored && !(shown == markup::EmptyValue && stored.isEmpty()))
            other->setData(0, StoredRole, QStringList{shown, stored});
        else
            other->setData(0, StoredRole, QVariant());
        other->setText(0, ReplaceNodeValue(ToFreeText(other->text(0)), shown));
    }
}

void ParamTree::editLink(QTreeWidgetItem *item)
{
    if (!item || isSection(item)) return;
    setCurrentItem(item);
    const ParsedNode n = ParseNode(item->text(0));
    if (n.kind == LinkKind::Toggle) {
        // A yes/no node switches without an editor, but the new value still goes through
        // setValue's check.
        setValue(item, isTrueWord(n.value) ? QStringLiteral("Nein") : QStringLiteral("Ja"));
        return;
    }
    edit(indexFromItem(item));
}

bool ParamTree::setValue(QTreeWidgetItem *item, const QString &value)
{
    if (!item || isSection(item)) return false;
    const ParsedNode n = ParseNode(item->text(0));
    // If AcceptEntry refuses the value, the node is left unchanged.
    if (!AcceptEntry(EntryKind::Value, value, n.name, fileName_, true)) return false;
    const QString shown = value.isEmpty() ? markup::EmptyValue : value;
    // A "?" typed by the operator is a value, not the empty one it stands for.
    if (value == markup::EmptyValue)
        item->setData(0, StoredRole, QStringList{shown, value});
    else
        item->setData(0, StoredRole, QVariant());
    item->setText(0, ReplaceNodeValue(item->text(0), shown));
    return true;
}

void ParamTree::commitEdit()
{
    // The editor commits when it loses the focus (see NodeDelegate::eventFilter).
    if (editing()) setFocus();
}

QTreeWidgetItem *ParamTree::findSection(const QString &section) const
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem *t = topLevelItem(i);
        // Section names match without regard to case, and the first match wins.
        if (isSection(t) && ParseNode(t->text(0)).name.compare(section, Qt::CaseInsensitive) == 0)
            return t;
    }
    return nullptr;
}

QTreeWidgetItem *ParamTree::findVariable(const QString &section, const QString &key) const
{
    QTreeWidgetItem *s = findSection(section);
    if (!s) return nullptr;
    for (int i = 0; i < s->childCount(); ++i)
        if (ParseNode(s->child(i)->text(0)).name.compare(key, Qt::CaseInsensitive) == 0)
            return s->child(i);
    return nullptr;
}

void ParamTree::keyPressEvent(QKeyEvent *e)
{
    // Enter opens the link's editor in place instead of moving on.
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
    case Qt::Key_Space:
        if (QTreeWidgetItem *item = currentItem();
            item && !isSection(item) && state() != QAbstractItemView::EditingState) {
            editLink(item);
            e->accept();
            return;
        }
        break;
    default:
        break;
    }
    QTreeWidget::keyPressEvent(e);
}

} // namespace paramedit
