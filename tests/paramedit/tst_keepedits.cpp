// No edit is cut, altered or lost: OK without a change gives the same settings back, values of
// any length and values that read like markup survive the inline editors, entries the file
// could not hold are refused with a notice, the program's own writes and an edit of TALVEK.INI
// through the open button outlive the editor's OK, the catalogue made from the menu is the one
// the drop-down uses, End on a drop-down ends the editor, and a catalogue that cannot be
// written keeps its old choices.
#include "dialogs/eingabe.h"
#include "paramedit/editini.h"
#include "paramedit/linkeditors.h"
#include "paramedit/markup.h"
#include "paramedit/paramtree.h"
#include "paramedit/profileini.h"
#include "paramedit/tfoparams.h"
#include "runtime/environment.h"
#include "runtime/hooks.h"
#include "runtime/inistore.h"
#include "runtime/programini.h"
#include "support_editor.h"
#include "support_modal.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>

using namespace paramedit;
using namespace paramtest;

namespace
{

// Reads the file from disk on each call through a fresh IniStore, so a check sees what has reached
// the file and not what the editor or the program's store holds in memory. Callers turn an absent
// value into "-" with value_or.
std::optional<QString> stored(const QString &path, const QString &section, const QString &key)
{
    runtime::IniStore s;
    s.loadBytes(readAll(path));
    return s.value(section, key);
}

// The same for the catalogue editor that `ed` opens from its menu.
void onCatalogueEditor(TFoParams *ed, std::function<void(TFoParams *)> script)
{
    // The connection has `ed` as its context, so it lasts as long as that editor. Every catalogue
    // editor opened from `ed` runs `script`. The zero-delay timer waits until the catalogue
    // editor's own event loop is running, and a catalogue editor left open is cancelled so that a
    // failed check returns.
    QObject::connect(ed, &TFoParams::catalogueEditorOpening, ed, [script](TFoParams *ce) {
        QTimer::singleShot(0, ce, [ce, script] {
            script(ce);
            if (ce->isVisible()) ce->reject();
        });
    });
}

// Types `value` over the node's value in its inline editor and ends the edit with Return, as
// the operator does; false if the editor did not close.
bool typeValue(ParamTree *t, QTreeWidgetItem *item, const QString &value)
{
    // Opening the node's inline editor puts a QLineEdit under the tree, and the next line finds
    // that editor.
    t->editLink(item);
    auto *edit = t->findChild<QLineEdit *>();
    if (!edit) return false;
    // selectAll followed by insert replaces the whole old value in one step, so no keystroke
    // filtering or autocompletion sees the text character by character.
    edit->selectAll();
    edit->insert(value); // as a paste does
    // A number field takes Return itself; the others in their text field.
    QWidget *spin = qobject_cast<SpinEdit *>(edit->parentWidget());
    QTest::keyClick(spin ? spin : edit, Qt::Key_Return);
    // The edit counts as closed once no QLineEdit is left under the tree. After 5000 ms without
    // that, the function returns false.
    return QTest::qWaitFor([&] { return !t->findChild<QLineEdit *>(); }, 5000);
}

// Answers the next input dialog with `text`.
std::unique_ptr<ModalAnswer> answerInput(const QString &text)
{
    // ModalAnswer polls the active modal widget, and the editors are modal as well. The action
    // returns false for anything but the input dialog, so polling goes on until that dialog
    // appears. The caller must hold the returned pointer until the dialog has been answered,
    // because destroying it stops the polling.
    return std::make_unique<ModalAnswer>([=](QWidget *w) {
        auto *d = qobject_cast<dialogs::TFoEingabe *>(w);
        if (!d) return false;
        d->textField()->setText(text);
        d->okButton()->click();
        return true;
    });
}

// Limits the size of any file this process writes while it lives (root is bound by it too).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // test process. That disposition is not restored.
        std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is changed. The saved pair is put back by the destructor, so the
        // limit holds just for the scope of the object.
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit l = old_;
        l.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

private:
    rlimit old_{};
};

// Already in the order and form the editor writes, so an OK without a change gives it back
// byte for byte.
const QByteArray SortedIni = crlf("[MESS]\n"
                                  "Modus=Langsam\n"
                                  "\n"
                                  "[PROGRAMM]\n"
                                  "Hintdauer=5000\n"
                                  "Language=1031\n"
                                  "Testheader=alt\n"
                                  "\n");

// Catalogue sections are named KAT_<section>.<key>. Strings and Values pair up by position, so
// Language=1031 in SortedIni shows as Deutsch in the drop-down. Only Language in the program file
// has a catalogue here; Hintdauer, Testheader and MESS.Modus have none.
const QByteArray Catalogues = crlf("; choice lists\n"
                                   "[KAT_PROGRAMM.Language]\n"
                                   "Strings=Deutsch,English,Nederlands\n"
                                   "Values=1031,1033,1043\n"
                                   "\n"
                                   "[KAT_S.L]\n"
                                   "Strings=Deutsch,English\n"
                                   "Values=de,en\n");

} // namespace

class TstKeepEdits : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> tmp;
    // Both paths are set again in init for each test or data row, inside that test's own temporary
    // directory.
    QString iniPath, catPath;
    // Filled by the notice hook. init clears it, so each test counts only its own notices.
    QStringList notices;

private slots:
    // These hooks are set once for the whole run. Every message box answers 0, and each notice is
    // recorded, not shown.
    void initTestCase()
    {
        runtime::SetMessageBoxHook(
            [](const QString &, const QString &, const QStringList &) { return 0; });
        runtime::SetNoticeHook([this](const QString &text) { notices.append(text); });
    }

    void init()
    {
        // Replacing the unique_ptr destroys the previous QTemporaryDir, which removes its files.
        // Each test or row therefore starts from fresh files written by the next lines.
        tmp = std::make_unique<QTemporaryDir>();
        iniPath = tmp->filePath(QStringLiteral("TALVEK.INI"));
        catPath = tmp->filePath(QStringLiteral("defaults.ini"));
        writeAll(iniPath, SortedIni);
        writeAll(catPath, Catalogues);
        OpenCatalogueFile(catPath);
        runtime::ReleaseProgramIni();
        runtime::SetProgramIniFile(iniPath);
        notices.clear();
    }

    void cleanup()
    {
        // Clears the hook so that an editor opened by a later test does not run a script left over
        // from this one.
        SetEditorOpeningHook({});
        runtime::ReleaseProgramIni();
    }

    // OK at once: every lookup gives what it gave before.
    void okWithoutChangeKeepsEachSetting_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("line"); // a line the file must still hold
        // Only the first of two A lines counts (2). The check line "A=1" proves that OK keeps the
        // ignored duplicate in the file instead of dropping it.
        QTest::newRow("repeated key, first counts") << crlf("[S]\nA=2\nA=1\n") << "S"
                                                    << "A"
                                                    << "2" << QByteArray("A=1");
        // The key comparison ignores case, so "a=zwei" is the value that counts. The later
        // "A=eins" line must still be in the file after OK.
        QTest::newRow("repeated key, other case") << crlf("[S]\na=zwei\nA=eins\n") << "S"
                                                  << "A"
                                                  << "zwei" << QByteArray("A=eins");
        QTest::newRow("repeated section, first counts")
            << crlf("[S]\nA=2\n[T]\nB=1\n[S]\nA=1\n") << "S"
            << "A"
            << "2" << QByteArray("[T]");
        // A line "[X" without a closing bracket does not start a section, so B still belongs to S.
        // The check line requires the odd line to survive as it stands, CR LF on both sides.
        QTest::newRow("stray [X line") << crlf("[S]\nA=1\n[X\nB=2\n") << "S"
                                       << "B"
                                       << "2" << QByteArray("\r\n[X\r\n");
        QTest::newRow("literal ?") << crlf("[S]\nA=?\n") << "S"
                                   << "A"
                                   << "?" << QByteArray("A=?\r\n");
        // Neither "DE" nor "English" is a value of the S.L catalogue (de, en). These rows check
        // that OK writes them back unchanged, without mapping them to a choice.
        QTest::newRow("catalogue value in other case") << crlf("[S]\nL=DE\n") << "S"
                                                       << "L"
                                                       << "DE" << QByteArray("L=DE\r\n");
        QTest::newRow("catalogue value that is a choice text")
            << crlf("[S]\nL=English\n") << "S"
            << "L"
            << "English" << QByteArray("L=English\r\n");
        // Entities are plain text in the file. OK must not decode them, so "&amp;" stays five
        // characters.
        QTest::newRow("entity text") << crlf("[S]\nA=a&amp;b &lt;\n") << "S"
                                     << "A"
                                     << "a&amp;b &lt;" << QByteArray("A=a&amp;b &lt;\r\n");
    }

    void okWithoutChangeKeepsEachSetting()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, line);
        writeAll(iniPath, ini);
        // Checks the file's meaning before the edit. The row then states what the file means, not
        // just what the editor happens to write.
        QCOMPARE(stored(iniPath, section, key).value_or("-"), value); // what it means before
        bool shown = false;
        onEditor([&](TFoParams *ed) {
            // Recorded inside the script because the row only proves something if the editor
            // showed the setting at all.
            shown = ed->tree()->findVariable(section, key) != nullptr;
            ed->okButton()->click();
        });
        QVERIFY(EditProgramIni());
        QVERIFY(shown);
        QCOMPARE(stored(iniPath, section, key).value_or("-"), value);
        // On failure, the message prints the whole file as written.
        QVERIFY2(readAll(iniPath).contains(line), readAll(iniPath).constData());
        QVERIFY(notices.isEmpty());
    }

    // The inline editor holds the value exactly (any length, entities as they stand); a
    // character typed at its end is all that changes.
    void inlineEditorKeepsTheWholeValue_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // 40 000 characters end in a marker. A value cut anywhere loses "END", and the size check
        // below shows the cut as a length.
        const QString longText = QString(40000, u'x') + QStringLiteral("END");
        // The key names choose the kind of inline editor, as the row names say: text, folder and
        // number.
        QTest::newRow("40 003 characters, text field") << "Lang" << longText;
        QTest::newRow("40 003 characters, folder field") << "Langpfad" << longText;
        QTest::newRow("40 000 digits, number field") << "Zahl" << QString(40000, u'7');
        QTest::newRow("&amp;") << "T"
                               << "a&amp;b";
        QTest::newRow("&lt; &gt;") << "T"
                                   << "&lt;x&gt;";
        QTest::newRow("&quot;") << "T"
                                << "&quot;q&quot;";
        QTest::newRow("&amp;amp;") << "T"
                                   << "x &amp;amp; y";
    }

    void inlineEditorKeepsTheWholeValue()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        // Builds the file from Latin-1 bytes. Every value in the data is ASCII, so nothing is
        // changed on the way.
        writeAll(iniPath, "[S]\r\n" + key.toLatin1() + '=' + value.toLatin1() + "\r\n");
        QCOMPARE(stored(iniPath, "S", key).value_or("-"), value);
        QString inEditor;
        onEditor([&](TFoParams *ed) {
            ParamTree *t = ed->tree();
            t->editLink(t->findVariable("S", key));
            auto *edit = t->findChild<QLineEdit *>();
            QVERIFY(edit);
            inEditor = edit->text();
            // Moves the cursor to the end without selecting. The typed 9 is then appended and does
            // not replace a selection.
            edit->end(false);
            QTest::keyClick(edit, Qt::Key_9);
            // A number field takes Return itself; the others in their text field.
            QWidget *spin = qobject_cast<SpinEdit *>(edit->parentWidget());
            // Return goes to the SpinEdit around the field when there is one, so that the number
            // editor, not the bare text field, ends the edit.
            QTest::keyClick(spin ? spin : edit, Qt::Key_Return);
            QTRY_VERIFY(!t->findChild<QLineEdit *>());
            ed->okButton()->click();
        });
        QVERIFY(EditProgramIni());
        // Sizes are compared first, so that a cut 40 003-character value fails with two lengths
        // instead of an unreadable diff.
        QCOMPARE(inEditor.size(), value.size());
        QCOMPARE(inEditor, value);
        // Only the appended 9 may differ: "a&amp;b" must come back as "a&amp;b9", with its
        // entities untouched.
        QCOMPARE(stored(iniPath, "S", key).value_or("-"), value + u'9');
        QVERIFY(notices.isEmpty());
    }

    // An entry the file cannot hold as typed is refused with a notice; the rest of the edit is
    // taken and nothing of the refused entry reaches either file.
    void refusedEntries_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("notice");
        // A value with an embedded CR LF and a section line. Written as typed, it would become new
        // lines and a new section in the file, so every kind of entry is refused with the
        // line-break notice.
        const QString evil = QStringLiteral("neu\r\n[PATH]\r\nDatapath=/evil");
        const QString lineBreak = QStringLiteral("Zeilenumbruch");
        const QString cp1252 = QStringLiteral("(Zeichensatz Windows-1252)");
        const QString name = QStringLiteral("Ein leerer Name");
        QTest::newRow("value, CR LF pasted") << "value" << evil << lineBreak;
        QTest::newRow("value, LF") << "value"
                                   << "a\nb" << lineBreak;
        QTest::newRow("value, lone CR") << "value"
                                        << "a\rb" << lineBreak;
        QTest::newRow("value outside code page 1252") << "value"
                                                      << "Prüfung ✓" << cp1252;
        QTest::newRow("new name, CR LF") << "key" << evil << lineBreak;
        QTest::newRow("new name outside code page 1252") << "key"
                                                         << "Ωmega" << cp1252;
        // A name containing "=", starting with ";" or "[", or ending in a blank could not be read
        // back as the same key. These rows expect the empty-name notice text.
        QTest::newRow("new name with =") << "key"
                                         << "a=b" << name;
        QTest::newRow("new name starting with ;") << "key"
                                                  << ";x" << name;
        QTest::newRow("new name starting with [") << "key"
                                                  << "[X]" << name;
        QTest::newRow("new name with blank at the end") << "key"
                                                        << "Neu " << name;
        QTest::newRow("new section, CR LF") << "section" << evil << lineBreak;
        QTest::newRow("new section outside code page 1252") << "section"
                                                            << "Ωmega" << cp1252;
        QTest::newRow("new section, empty") << "section"
                                            << "" << QStringLiteral("Abschnittsname");
        QTest::newRow("catalogue entry, CR LF") << "catalogue" << evil << lineBreak;
        QTest::newRow("catalogue entry outside code page 1252") << "catalogue"
                                                                << "Ω,Ψ" << cp1252;
    }

    void refusedEntries()
    {
        QFETCH(QString, how);
        QFETCH(QString, text);
        QFETCH(QString, notice);
        // Adds a catalogue for PROGRAMM.Hintdauer with a Strings line, so the "catalogue" rows
        // have a value to type into. The expected catalogue file is this text byte for byte.
        const QByteArray cat = Catalogues + crlf("\n[KAT_PROGRAMM.Hintdauer]\nStrings=a,b\n");
        writeAll(catPath, cat);
        int nodesAfter = -1;
        onEditor([&](TFoParams *ed) {
            ParamTree *t = ed->tree();
            // The current item is the node the value row edits, and the starting point for the
            // new-variable and new-section commands.
            t->setCurrentItem(t->findVariable("PROGRAMM", "Testheader"));
            if (how == QLatin1String("value")) {
                t->editLink(t->currentItem());
                auto *edit = t->findChild<QLineEdit *>();
                QVERIFY(edit);
                edit->selectAll();
                edit->insert(text); // as a paste does
                QCOMPARE(edit->text(), text);
                QTest::keyClick(edit, Qt::Key_Return);
                QTRY_VERIFY(!t->findChild<QLineEdit *>());
            } else if (how == QLatin1String("catalogue")) {
                onCatalogueEditor(ed, [&](TFoParams *ce) {
                    ParamTree *ct = ce->tree();
                    ct->editLink(ct->findVariable("KAT_PROGRAMM.Hintdauer", "Strings"));
                    auto *edit = ct->findChild<QLineEdit *>();
                    QVERIFY(edit);
                    edit->selectAll();
                    edit->insert(text);
                    QTest::keyClick(edit, Qt::Key_Return);
                    QTRY_VERIFY(!ct->findChild<QLineEdit *>());
                    ce->okButton()->click();
                });
                // KatalogClick acts on the current node, so Hintdauer is selected to open its
                // catalogue KAT_PROGRAMM.Hintdauer in the editor prepared above.
                t->setCurrentItem(t->findVariable("PROGRAMM", "Hintdauer"));
                ed->KatalogClick();
            } else {
                // The answer is armed before the click whose input dialog it must fill in. done()
                // is checked only after the click has returned.
                auto a = answerInput(text);
                if (how == QLatin1String("key"))
                    ed->NeueVariableClick();
                else
                    ed->NeuerAbschnittClick();
                QVERIFY(a->done());
            }
            // MESS and PROGRAMM give 2 top-level nodes, MESS has Modus (1) and PROGRAMM has
            // Hintdauer, Language and Testheader (3). Any refused entry that still added a node
            // would raise the sum above 6.
            nodesAfter = t->topLevelItemCount() + t->topLevelItem(0)->childCount() +
                         t->topLevelItem(1)->childCount();
            ed->okButton()->click();
        });
        QVERIFY(EditProgramIni());
        QCOMPARE(nodesAfter, 2 + 1 + 3); // no node was added
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].contains(notice), qPrintable(notices[0]));
        // Both files are compared byte for byte. Any trace of a refused entry, or of a rewrite the
        // OK caused, fails here.
        QCOMPARE(readAll(iniPath), SortedIni);
        QCOMPARE(readAll(catPath), cat);
    }

    // The program writes while the editor is open (a limit from the panel, a new key); the
    // editor's OK takes the operator's changes and leaves the program's.
    void programWritesDuringTheEditStay_data()
    {
        QTest::addColumn<QString>("programKey");
        QTest::addColumn<QString>("operatorKey");
        QTest::addColumn<QString>("hintdauer");
        QTest::addColumn<QString>("testheader");
        QTest::newRow("limit changed, operator edits another key") << "Hintdauer"
                                                                   << "Testheader"
                                                                   << "7000"
                                                                   << "6000";
        QTest::newRow("limit changed, operator edits nothing") << "Hintdauer"
                                                               << ""
                                                               << "7000"
                                                               << "alt";
        // Both the program and the operator change Hintdauer. The program writes 7000 first and
        // the operator types 6000 afterwards, so the row expects 6000.
        QTest::newRow("same key: the operator's value wins") << "Hintdauer"
                                                             << "Hintdauer"
                                                             << "6000"
                                                             << "alt";
    }

    void programWritesDuringTheEditStay()
    {
        QFETCH(QString, programKey);
        QFETCH(QString, operatorKey);
        QFETCH(QString, hintdauer);
        QFETCH(QString, testheader);
        bool wrote = false;
        onEditor([&](TFoParams *ed) {
            // These writes go through the program's own store while the editor is open. NeuesLimit
            // is a key the editor never showed, and it must survive the editor's OK.
            runtime::ParamWriteInteger("PROGRAMM", programKey, 7000);
            runtime::ParamWriteInteger("PROGRAMM", "NeuesLimit", 12);
            // The file is read from disk, so `wrote` proves the program's value was on disk before
            // the editor's OK.
            wrote = stored(iniPath, "PROGRAMM", programKey) == QStringLiteral("7000");
            ParamTree *t = ed->tree();
            if (!operatorKey.isEmpty())
                QVERIFY(typeValue(t, t->findVariable("PROGRAMM", operatorKey), "6000"));
            ed->okButton()->click();
        });
        QVERIFY(EditProgramIni());
        QVERIFY(wrote); // the program's write reached the file while the editor was open
        QCOMPARE(stored(iniPath, "PROGRAMM", "Hintdauer").value_or("-"), hintdauer);
        QCOMPARE(stored(iniPath, "PROGRAMM", "Testheader").value_or("-"), testheader);
        QCOMPARE(stored(iniPath, "PROGRAMM", "NeuesLimit").value_or("-"), QStringLiteral("12"));
    }

    // TALVEK.INI chosen with the open button is edited through the program's store: neither
    // the F1 editor's end nor the store's next flush brings the old value back.
    void openButtonOnTheProgramIni_data()
    {
        QTest::addColumn<bool>("outerOk");
        QTest::newRow("F1 editor cancelled") << false;
        QTest::newRow("F1 editor accepted") << true;
    }

    void openButtonOnTheProgramIni()
    {
        QFETCH(bool, outerOk);
        runtime::env().Configpath = tmp->path();
        // Answers the file dialog that the open button shows by choosing TALVEK.INI. Since the
        // editors are modal too, the action returns false for them and polling waits for the file
        // dialog.
        auto chooser = std::make_unique<ModalAnswer>([&](QWidget *w) {
            auto *d = qobject_cast<QFileDialog *>(w);
            if (!d) return false;
            d->selectFile(iniPath);
            static_cast<QDialog *>(d)->accept();
            return true;
        });
        QStringList captions;
        // The hook fires for each editor that opens. The number of captions recorded so far tells
        // the first editor from the one the open button brings up.
        SetEditorOpeningHook([&](TFoParams *ed) {
            QTimer::singleShot(0, ed, [&, ed] {
                captions.append(ed->windowTitle());
                ParamTree *t = ed->tree();
                if (captions.size() == 1) {
                    ed->openButton()->click();
                    (outerOk ? ed->okButton() : ed->escButton())->click();
                } else {
                    QTreeWidgetItem *item = t->findVariable("PROGRAMM", "Testheader");
                    QVERIFY(item);
                    QVERIFY(typeValue(t, item, QStringLiteral("aus dem zweiten Fenster")));
                    ed->okButton()->click();
                }
            });
        });
        // EditProgramIni reports the first editor's end, OK or Esc, whichever the row chose.
        QCOMPARE(EditProgramIni(), outerOk);
        QVERIFY(chooser->done());
        // The first editor's caption is "Talvek.ini". The second shows the chosen file's name as
        // "TALVEK.INI".
        QCOMPARE(captions, QStringList({"Talvek.ini", "TALVEK.INI"}));
        // This write makes the store flush to the file. Testheader must still hold the second
        // editor's value afterwards, whether the first editor was accepted or cancelled.
        runtime::ParamWriteString("PROGRAMM", "Anderes", "x"); // the store's next flush
        QCOMPARE(stored(iniPath, "PROGRAMM", "Testheader").value_or("-"),
                 QStringLiteral("aus dem zweiten Fenster"));
        QCOMPARE(stored(iniPath, "PROGRAMM", "Anderes").value_or("-"), QStringLiteral("x"));
    }

    // "Katalog Erstellen/Bearbeiten" makes the catalogue the node's drop-down reads.
    void menuCatalogueBecomesTheDropDown_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("catalogue");
        // The expected name is KAT_, the section and the key joined with a dot. A key containing a
        // dot stays whole, and the section keeps its case.
        QTest::newRow("plain key") << "MESS"
                                   << "Modus"
                                   << "KAT_MESS.Modus";
        QTest::newRow("key with a dot") << "MESS"
                                        << "Mess.Modus"
                                        << "KAT_MESS.Mess.Modus";
        QTest::newRow("section in other case") << "Geraet"
                                               << "Modus"
                                               << "KAT_Geraet.Modus";
    }

    void menuCatalogueBecomesTheDropDown()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, catalogue);
        // The file holds one key, set to Langsam. Catalogues has no catalogue for it, so the node
        // starts as a plain text node.
        writeAll(iniPath, ('[' + section + "]\r\n" + key + "=Langsam\r\n").toLatin1());
        QStringList editorLines, choices;
        LinkKind kindBefore = LinkKind::None;
        onEditor([&](TFoParams *ed) {
            ParamTree *t = ed->tree();
            onCatalogueEditor(ed, [&](TFoParams *ce) {
                // A new catalogue editor shows the section header and empty Strings and Values
                // lines, so child(0) below is the Strings line.
                editorLines = ce->lines();
                QTreeWidgetItem *strings = ce->tree()->topLevelItem(0)->child(0);
                QVERIFY(typeValue(ce->tree(), strings, QStringLiteral("Langsam,Schnell")));
                ce->okButton()->click();
            });
            QTreeWidgetItem *item = t->findVariable(section, key);
            kindBefore = ParseNode(item->text(0)).kind;
            t->setCurrentItem(item);
            ed->KatalogClick();
            // The node is looked up again after the catalogue editor has closed, not reached
            // through `item`. Its text must now describe a drop-down with the new choices.
            QTreeWidgetItem *again = t->findVariable(section, key);
            QVERIFY(again);
            QCOMPARE(ParseNode(again->text(0)).kind, LinkKind::List);
            choices = ParseNode(again->text(0)).choices;
            ed->okButton()->click();
        });
        QVERIFY(EditProgramIni());
        QCOMPARE(kindBefore, LinkKind::Edit);
        QCOMPARE(editorLines, QStringList({'[' + catalogue + ']', "Strings=", "Values="}));
        QCOMPARE(choices, QStringList({"Langsam", "Schnell"}));
        ProfileIni check(catPath);
        QCOMPARE(check.readString(catalogue, "Strings"), QStringLiteral("Langsam,Schnell"));
        // The value itself stays Langsam even though it is now the first choice.
        QCOMPARE(stored(iniPath, section, key).value_or("-"), QStringLiteral("Langsam"));
    }

    // Cancelling the catalogue editor leaves the catalogue file as it was.
    void cancelledCatalogueEditorChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::newRow("no catalogue yet") << QByteArray();
        // Three states of KAT_MESS.Modus: absent, a bare header, and a header with Strings. A
        // cancel must leave each one exactly as it is.
        QTest::newRow("catalogue without keys") << crlf("\n[KAT_MESS.Modus]\n");
        QTest::newRow("catalogue with choices") << crlf("\n[KAT_MESS.Modus]\nStrings=a,b\n");
    }

    void cancelledCatalogueEditorChangesNothing()
    {
        QFETCH(QByteArray, extra);
        const QByteArray cat = Catalogues + extra;
        writeAll(catPath, cat);
        bool opened = false;
        onEditor([&](TFoParams *ed) {
            onCatalogueEditor(ed, [&](TFoParams *ce) {
                opened = true;
                ce->escButton()->click();
            });
            ed->tree()->setCurrentItem(ed->tree()->findVariable("MESS", "Modus"));
            ed->KatalogClick();
            // Cancelling the outer editor too makes EditProgramIni false, so nothing of this test
            // is written to TALVEK.INI.
            ed->escButton()->click();
        });
        QVERIFY(!EditProgramIni());
        QVERIFY(opened);
        QCOMPARE(readAll(catPath), cat);
    }

    // End on a drop-down ends the editor as End does elsewhere; the value stays.
    void endOnDropDown_data()
    {
        QTest::addColumn<bool>("listOpen");
        QTest::newRow("drop-down field") << false;
        QTest::newRow("its list open") << true;
    }

    void endOnDropDown()
    {
        QFETCH(bool, listOpen);
        // Starts true when no list is to be opened. The check after the run therefore only bites
        // in the row where the popup has to appear.
        bool sawList = !listOpen;
        onEditor([&](TFoParams *ed) {
            ParamTree *t = ed->tree();
            t->editLink(t->findVariable("PROGRAMM", "Language"));
            auto *box = t->findChild<QComboBox *>();
            QVERIFY(box);
            // Language=1031 is shown as "Deutsch" through the KAT_PROGRAMM.Language catalogue.
            QCOMPARE(box->currentText(), QStringLiteral("Deutsch"));
            if (listOpen) {
                box->showPopup();
                QTRY_VERIFY(box->view()->isVisible());
                sawList = true;
                QTest::keyClick(box->view(), Qt::Key_End);
            } else {
                QTest::keyClick(box, Qt::Key_End);
            }
            // End from the field, or from its open list, must close the whole editor. The
            // EditProgramIni result then shows it accepted, and the file stays unchanged byte for
            // byte.
            QTRY_VERIFY(!ed->isVisible());
        });
        QVERIFY(EditProgramIni());
        QVERIFY(sawList);
        QCOMPARE(readAll(iniPath), SortedIni);
    }

    // A catalogue the file cannot take: a notice, the file and the shown choices as before.
    void catalogueThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("key");
        // "changed choices" replaces an existing catalogue, "new catalogue" uses Hintdauer, which
        // has none, and "emptied catalogue" deletes every line under the section header.
        QTest::addColumn<QString>("strings"); // "" empties the catalogue editor
        QTest::addColumn<QStringList>("choices");
        QTest::newRow("changed choices")
            << "Language"
            << "Eins,Zwei" << QStringList({"Deutsch", "English", "Nederlands"});
        QTest::newRow("new catalogue") << "Hintdauer"
                                       << "Eins,Zwei" << QStringList();
        QTest::newRow("emptied catalogue")
            << "Language"
            << "" << QStringList({"Deutsch", "English", "Nederlands"});
    }

    void catalogueThatCannotBeWritten()
    {
        QFETCH(QString, key);
        QFETCH(QString, strings);
        QFETCH(QStringList, choices);
        QStringList before, after;
        bool refused = false;
        onEditor([&](TFoParams *ed) {
            ParamTree *t = ed->tree();
            onCatalogueEditor(ed, [&](TFoParams *ce) {
                QTreeWidgetItem *sec = ce->tree()->topLevelItem(0);
                if (strings.isEmpty()) {
                    // Deleting a QTreeWidgetItem removes it from its parent, so this loop ends
                    // with the section holding no lines.
                    while (sec->childCount())
                        delete sec->child(0);
                } else {
                    QVERIFY(typeValue(ce->tree(), sec->child(0), strings));
                }
                ce->okButton()->click();
            });
            before = ParseNode(t->findVariable("PROGRAMM", key)->text(0)).choices;
            t->setCurrentItem(t->findVariable("PROGRAMM", key));
            {
                // 16 bytes is below the size of any catalogue file written here, and Catalogues
                // alone is far larger. The limit is lifted at the closing brace, after
                // KatalogClick has returned, so the catalogue editor's save runs under it.
                FileSizeLimit limit(16); // smaller than any catalogue file written here
                QFile probe(tmp->filePath("probe"));
                // Proves the limit works. A 64-byte write must fail, otherwise the test would pass
                // without the save ever being refused.
                refused = !probe.open(QIODevice::WriteOnly) ||
                          probe.write(QByteArray(64, 'x')) != 64 || !probe.flush();
                ed->KatalogClick();
            }
            // The choices shown after the failed save must equal those before, so a refused
            // catalogue never reaches the drop-down.
            after = ParseNode(t->findVariable("PROGRAMM", key)->text(0)).choices;
            ed->escButton()->click();
        });
        QVERIFY(!EditProgramIni());
        QVERIFY(refused); // the file system did refuse a larger file
        QCOMPARE(before, choices);
        QCOMPARE(after, choices);
        // Since the limit stops any write past 16 bytes, the file must come out identical to the
        // Catalogues text that init wrote.
        QCOMPARE(readAll(catPath), Catalogues);
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].contains(QStringLiteral("Der Katalog konnte nicht gespeichert werden")),
                 qPrintable(notices[0]));
    }
};

// QTEST_MAIN creates the application object and runs every test slot. It calls initTestCase once,
// then wraps each test and each data row in init and cleanup.
QTEST_MAIN(TstKeepEdits)
#include "tst_keepedits.moc"
