#include "paramedit/tfoparams.h"

#include "dialogs/dlgapi.h"
#include "dialogs/translate.h"
#include "paramedit/editini.h"
#include "paramedit/entrycheck.h"
#include "paramedit/markup.h"
#include "paramedit/nodedelegate.h"
#include "paramedit/nodes.h"
#include "paramedit/paramtree.h"
#include "paramedit/profileini.h"
#include "runtime/environment.h"
#include "runtime/hooks.h"
#include "runtime/inistore.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace paramedit
{
namespace
{

QToolButton *toolButton(QWidget *parent, QStyle::StandardPixmap icon, const QString &hint)
{
    auto *b = new QToolButton(parent);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setIconSize(QSize(24, 24));
    b->setAutoRaise(true);
    b->setToolTip(hint);
    // Taking the focus on a click ends an open inline edit with its value taken over.
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

} // namespace

TFoParams::TFoParams(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FoParams"));
    setGeometry(DesignBounds);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QWidget(this);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(2, 2, 2, 2);
    barLayout->setSpacing(0);
    using dialogs::Translate;
    openbtn =
        toolButton(bar, QStyle::SP_DialogOpenButton, Translate(QStringLiteral("INI-Datei öffnen")));
    Platzhalter = new QToolButton(bar);
    Platzhalter->setEnabled(false);
    Platzhalter->setAutoRaise(true);
    Platzhalter->setFocusPolicy(Qt::NoFocus);
    // The spacer takes the tool bar's width minus the three buttons.
    Platzhalter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ESCBtn = toolButton(bar, QStyle::SP_DialogCancelButton, Translate(QStringLiteral("abbrechen")));
    OKBtn = toolButton(bar, QStyle::SP_DialogApplyButton,
                       Translate(QStringLiteral("Daten übernehmen")));
    barLayout->addWidget(openbtn);
    barLayout->addWidget(Platzhalter, 1);
    barLayout->addWidget(ESCBtn);
    barLayout->addWidget(OKBtn);
    layout->addWidget(bar);

    Tree = new ParamTree(this);
    layout->addWidget(Tree, 1);
    Tree->installEventFilter(this);

    Popup = new QMenu(this);
    NeueVariable = Popup->addAction(Translate(QStringLiteral("Neue Variable")), this,
                                    &TFoParams::NeueVariableClick);
    NeuerAbschnitt = Popup->addAction(Translate(QStringLiteral("Neuer Abschnitt")), this,
                                      &TFoParams::NeuerAbschnittClick);
    Popup->addSeparator();
    Katalog = Popup->addAction(Translate(QStringLiteral("Katalog Erstellen/Bearbeiten")), this,
                               &TFoParams::KatalogClick);
    Popup->addSeparator();
    AlsText = Popup->addAction(Translate(QStringLiteral("Bearbeiten als Text")), this,
                               &TFoParams::AlsTextClick);
    Popup->addSeparator();
    Loeschen = Popup->addAction(Translate(QStringLiteral("Eintrag löschen")), this,
                                &TFoParams::LoeschenClick);

    connect(Tree, &QWidget::customContextMenuRequested, this, &TFoParams::showPopup);
    connect(ESCBtn, &QToolButton::clicked, this, &QDialog::reject);
    connect(OKBtn, &QToolButton::clicked, this, &QDialog::accept);
    connect(openbtn, &QToolButton::clicked, this, &TFoParams::openbtnClick);
    // After the drop-down's key event has returned: the editor goes away with the window.
    connect(Tree->delegate(), &NodeDelegate::endPressed, OKBtn, &QToolButton::click,
            Qt::QueuedConnection);
}

void TFoParams::setFileName(const QString &name)
{
    Tree->setFileName(name);
}

void TFoParams::setLines(const QStringList &lines)
{
    lines_ = lines;
    if (isVisible()) buildTree();
}

void TFoParams::buildTree()
{
    Tree->loadLines(lines_);
    built_ = true;
}

void TFoParams::rebuildLines()
{
    if (built_) lines_ = Tree->toLines();
}

void TFoParams::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!built_) buildTree();
    raise();
    activateWindow();
    // Asked again once the window is mapped: a window manager may drop the first request.
    QTimer::singleShot(0, this, [this] {
        if (!isActiveWindow()) {
            raise();
            activateWindow();
        }
    });
    Tree->setFocus();
}

bool TFoParams::event(QEvent *e)
{
    // Another window in front (the catalogue editor, a question): the lines follow the tree.
    if (e->type() == QEvent::WindowDeactivate) rebuildLines();
    return QDialog::event(e);
}

void TFoParams::done(int result)
{
    // An inline edit still open is taken over when the operator accepts.
    if (result == QDialog::Accepted) Tree->commitEdit();
    rebuildLines();
    QDialog::done(result);
}

void TFoParams::keyPressEvent(QKeyEvent *e)
{
    if (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier) {
        if (e->key() == Qt::Key_Escape) {
            ESCBtn->click();
            return;
        }
        if (e->key() == Qt::Key_End) {
            OKBtn->click();
            return;
        }
    }
    QDialog::keyPressEvent(e);
}

bool TFoParams::eventFilter(QObject *watched, QEvent *e)
{
    // The tree would take End for its last row: the form sees Esc and End first.
    if (watched == Tree && e->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(e);
        if ((ke->key() == Qt::Key_End || ke->key() == Qt::Key_Escape) &&
            (ke->modifiers() == Qt::NoModifier || ke->modifiers() == Qt::KeypadModifier)) {
            keyPressEvent(ke);
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TFoParams::updateMenu()
{
    QTreeWidgetItem *item = Tree->currentItem();
    const bool variable = item && !ParamTree::isSection(item);
    NeueVariable->setEnabled(item != nullptr);
    Katalog->setEnabled(variable);
    AlsText->setEnabled(variable);
    Loeschen->setEnabled(item != nullptr);
}

void TFoParams::showPopup(const QPoint &pos)
{
    if (QTreeWidgetItem *item = Tree->itemAt(pos)) Tree->setCurrentItem(item);
    updateMenu();
    Popup->popup(Tree->viewport()->mapToGlobal(pos));
}

void TFoParams::NeueVariableClick()
{
    QTreeWidgetItem *item = Tree->currentItem();
    if (!item) return;
    const QString sectionText = ParamTree::nodeText(ParamTree::sectionOf(item));
    QString key = QStringLiteral("NeueVariable");
    if (!dialogs::AskInput(dialogs::Translate(QStringLiteral("Variablenname:")), key)) return;
    if (!AcceptEntry(EntryKind::Key, key, key, Tree->fileName())) return;
    // Found again by its text: the item is not a QObject that could be guarded.
    QTreeWidgetItem *section = nullptr;
    if (!sectionText.isEmpty()) {
        for (int i = 0; i < Tree->topLevelItemCount() && !section; ++i)
            if (Tree->topLevelItem(i)->text(0) == sectionText) section = Tree->topLevelItem(i);
        if (!section) return;
    }
    Tree->setCurrentItem(Tree->addVariable(section, key));
}

void TFoParams::NeuerAbschnittClick()
{
    QString name = QStringLiteral("NeueSection");
    if (!dialogs::AskInput(dialogs::Translate(QStringLiteral("Sectionname :")), name)) return;
    if (!AcceptEntry(EntryKind::Section, name, name, Tree->fileName())) return;
    Tree->setCurrentItem(Tree->addSection(name));
}

void TFoParams::AlsTextClick()
{
    Tree->makeFreeText(Tree->currentItem());
}

void TFoParams::LoeschenClick()
{
    QTreeWidgetItem *item = Tree->currentItem();
    if (!item) return;
    const QString text = item->text(0);
    if (!dialogs::AskYesNo(dialogs::Translate(QStringLiteral("Eintrag wirklich löschen?")))) return;
    if (Tree->currentItem() == item && item->text(0) == text) delete item;
}

void TFoParams::KatalogClick()
{
    QTreeWidgetItem *item = Tree->currentItem();
    if (!item || ParamTree::isSection(item)) return;
    const ParsedNode node = ParseNode(item->text(0));
    const QString section = ParseNode(ParamTree::nodeText(ParamTree::sectionOf(item))).name;
    // The name the node's drop-down is looked up by, so the catalogue made here gives one.
    const std::optional<QString> kat = NodeCatalogueName(section, node.name);
    if (!kat) return;
    ProfileIni &cat = Tree->catalogues();
    cat.refresh();
    QStringList text{u'[' + *kat + u']'};
    if (cat.sectionExists(*kat)) {
        for (const QString &key : cat.keys(*kat))
            text.append(key + u'=' + cat.readString(*kat, key));
    } else {
        // Made in the file only when the operator accepts it.
        text << QStringLiteral("Strings=") << QStringLiteral("Values=");
    }

    rebuildLines();
    bool accepted = false;
    {
        TFoParams editor(this);
        editor.setWindowTitle(dialogs::Translate(QStringLiteral("Katalog bearbeiten")));
        editor.setFileName(QFileInfo(cat.path()).fileName());
        const QRect screen = (this->screen() ? this->screen() : QGuiApplication::primaryScreen())
                                 ->availableGeometry();
        QRect r = editor.geometry();
        r.moveCenter(screen.center());
        editor.setGeometry(r);
        editor.setLines(text);
        emit catalogueEditorOpening(&editor);
        accepted = editor.exec() == QDialog::Accepted;
        if (accepted) text = editor.lines();
    }
    if (!accepted) return; // cancelled: the catalogue file stays as it is

    // Every line but the section header is a catalogue key; names removed in the editor stay
    // in the file. A value may hold "[" (units such as "[kV]"), so only header lines are skipped.
    bool written = true;
    if (text.size() > 1) {
        QList<std::pair<QString, QString>> values;
        for (const QString &line : text) {
            const QString t = runtime::IniTrim(line);
            if (SectionOfLine(t)) continue;
            const qsizetype eq = t.indexOf(u'=');
            if (eq < 1) continue;
            values.append({t.left(eq), t.mid(eq + 1)});
        }
        written = cat.writeStrings(*kat, values);
    } else {
        written = cat.eraseSection(*kat);
    }
    if (!written) {
        const QString failed =
            dialogs::Translate(QStringLiteral("Der Katalog konnte nicht gespeichert werden:"));
        runtime::Notice(failed + QStringLiteral("<BR>") + cat.path());
    }
    // The tree again from the lines, so the node shows the catalogue's choices as the file
    // holds them now.
    buildTree();
    if (QTreeWidgetItem *again = Tree->findVariable(section, node.name))
        Tree->setCurrentItem(again);
}

void TFoParams::openbtnClick()
{
    const QString path = QFileDialog::getOpenFileName(
        this, dialogs::Translate(QStringLiteral("INI-Datei öffnen")), runtime::env().Configpath,
        QStringLiteral("INI (*.ini *.INI *.Ini);;* (*)"));
    if (!path.isEmpty()) EditIniFile(path);
}

} // namespace paramedit
