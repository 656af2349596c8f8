// The parameter editor as the operator works it: EditProgramIni and EditIniFile on real files,
// the inline editors of each link kind, dependent values after a catalogue choice, the pop-up
// menu commands with their questions answered, the catalogue editor, Esc and End, and the
// bounds kept in the program INI.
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

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace paramedit;
using namespace paramtest;

namespace
{

// A part of the station's program INI, not in order, with a comment.
const QByteArray ProgramIni = crlf("; TALVEK.INI\n"
                                   "[PROGRAMM]\n"
                                   "Localized_Boolean=ja\n"
                                   "Hintdauer=5000\n"
                                   "Language=1033\n"
                                   "Codepage=437\n"
                                   "Testheader=\n"
                                   "[PATH]\n"
                                   "Datapath=$APPPATH/Daten\n"
                                   "[ADCSetup]\n"
                                   "Faktor=1,5\n"
                                   "Formel=U<Umax & I>0\n");

// The first list maps shown names to stored numbers; the test below expects picking Deutsch to
// show Codepage as Westeuropa and store 1252, the first entries of KAT_Language's Codepage list
// and of KAT_Codepage.
const QByteArray Catalogues = crlf("; choice lists\n"
                                   "[KAT_PROGRAMM.Language]\n"
                                   "Strings=\"Deutsch\",\"English\"\n"
                                   "Values=1031,1033\n"
                                   "\n"
                                   "[KAT_Language]\n"
                                   "Strings=Deutsch,English\n"
                                   "Codepage=1252,437\n"
                                   "\n"
                                   "[KAT_Codepage]\n"
                                   "Strings=Westeuropa,DOS\n"
                                   "Values=1252,437\n");

QString storedValue(const QByteArray &file, const QString &section, const QString &key)
{
    runtime::IniStore s;
    s.loadBytes(file);
    return s.value(section, key).value_or(QStringLiteral("<none>"));
}

// Starts the inline editor of one variable through editLink and returns the first child widget of
// the requested type; null if the variable is absent or no such editor opened.
template <class Editor>
Editor *openEditor(ParamTree *tree, const QString &section, const QString &key)
{
    QTreeWidgetItem *item = tree->findVariable(section, key);
    if (!item) return nullptr;
    tree->editLink(item);
    return tree->findChild<Editor *>();
}

// Answers the next question or input dialog; `text` (if any) goes into the input field.
std::unique_ptr<ModalAnswer> answer(bool yes, const QString &text = QString(),
                                    QString *prompt = nullptr)
{
    // Returns false for any widget that is not a TFoEingabe and true once it has filled in and
    // closed that dialog.
    return std::make_unique<ModalAnswer>([=](QWidget *w) {
        auto *d = qobject_cast<dialogs::TFoEingabe *>(w);
        if (!d) return false;
        if (prompt) *prompt = d->prompt();
        // A null text leaves the dialog's own proposal in the field; an empty but non-null text
        // would clear it.
        if (!text.isNull()) d->textField()->setText(text);
        (yes ? d->okButton() : d->escButton())->click();
        return true;
    });
}

} // namespace

// Drives TFoParams through EditProgramIni, EditIniFile and its buttons, with files rebuilt per
// test and message boxes captured instead of shown.
class TstTFoParams : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> tmp;
    QString iniPath, catPath;
    // Collects "title:text" of every message box; tests check that it stays empty to show no box
    // appeared.
    QStringList boxes;

private slots:
    void initTestCase()
    {
        // The hook returns 0 at once, so no real message box ever blocks a test.
        runtime::SetMessageBoxHook(
            [this](const QString &t, const QString &text, const QStringList &) {
                boxes.append(t + u':' + text);
                return 0;
            });
    }

    // A new temporary folder per test gives each test fresh files and no bounds left behind by an
    // earlier test.
    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        iniPath = tmp->filePath(QStringLiteral("TALVEK.INI"));
        catPath = tmp->filePath(QStringLiteral("Defaults/defaults.ini"));
        QDir().mkpath(tmp->filePath(QStringLiteral("Defaults")));
        writeAll(iniPath, ProgramIni);
        writeAll(catPath, Catalogues);
        // The catalogue sits in the Defaults subfolder, as in the station's layout.
        OpenCatalogueFile(catPath);
        // The program INI is released before the path is set, so the new file is read instead of a
        // cached one.
        runtime::ReleaseProgramIni();
        runtime::SetProgramIniFile(iniPath);
        boxes.clear();
    }

    void cleanup()
    {
        // Clears any opening hook so a callback installed in one test never runs in the next.
        SetEditorOpeningHook({});
        runtime::ReleaseProgramIni();
    }

    // OK without a change: sections and keys sorted, the comment gone, every value intact.
    void acceptWithoutChangeSortsTheFile()
    {
        QString caption;
        QStringList shown;
        onEditor([&](TFoParams *ed) {
            caption = ed->windowTitle();
            const ParamTree *t = ed->tree();
            for (int i = 0; i < t->topLevelItemCount(); ++i)
                shown.append(ParseNode(t->topLevelItem(i)->text(0)).name);
            QTreeWidgetItem *lang = t->findVariable("PROGRAMM", "Language");
            QVERIFY(lang);
            // Language is stored as 1033, so the catalogue shows it as English with both choices.
            QCOMPARE(ParseNode(lang->text(0)).value, QStringLiteral("English"));
            QCOMPARE(ParseNode(lang->text(0)).choices, QStringList({"Deutsch", "English"}));
            QCOMPARE(ParseNode(t->findVariable("PROGRAMM", "Testheader")->text(0)).value,
                     markup::EmptyValue);
            // OK is clicked from inside the callback; EditProgramIni then returns true.
            ed->okButton()->click();
        });
        QVERIFY(EditProgramIni());
        // The caption is not the file name as written, TALVEK.INI.
        QCOMPARE(caption, QStringLiteral("Talvek.ini"));
        QCOMPARE(shown, QStringList({"ADCSetup", "PATH", "PROGRAMM"}));
        // Sections and keys come out sorted, each section followed by a blank line, the comment
        // dropped and "Faktor=1,5" kept as text.
        QCOMPARE(readAll(iniPath), crlf("[ADCSetup]\n"
                                        "Faktor=1,5\n"
                                        "Formel=U<Umax & I>0\n"
                                        "\n"
                                        "[PATH]\n"
                                        "Datapath=$APPPATH/Daten\n"
                                        "\n"
                                        "[PROGRAMM]\n"
                                        "Codepage=437\n"
                                        "Hintdauer=5000\n"
                                        "Language=1033\n"
                                        "Localized_Boolean=ja\n"
                                        "Testheader=\n"
                                        "\n"));
        QVERIFY(boxes.isEmpty());
    }

    // Each editor kind through its widget, the catalogue choice with its dependent value, and
    // End to accept.
    void editsThroughTheInlineEditors()
    {
        onEditor([&](TFoParams *ed) {
            ParamTree *t = ed->tree();
            auto *box = openEditor<QComboBox>(t, "PROGRAMM", "Language");
            QVERIFY(box);
            QCOMPARE(box->currentText(), QStringLiteral("English"));
            // From English, the second entry, Up moves to Deutsch and the combo box closes by
            // itself.
            QTest::keyClick(box, Qt::Key_Up); // picks "Deutsch"
            QTRY_VERIFY(!t->findChild<QComboBox *>());
            const QString codepage = t->findVariable("PROGRAMM", "Codepage")->text(0);
            // After the choice Codepage becomes free text showing the dependent value Westeuropa.
            QVERIFY(codepage.contains(markup::FreeTextLink));
            QCOMPARE(ParseNode(codepage).value, QStringLiteral("Westeuropa"));

            auto *spin = openEditor<SpinEdit>(t, "PROGRAMM", "Hintdauer");
            QVERIFY(spin);
            // Up raises 5000 to 5001; Return commits and closes the editor.
            QTest::keyClick(spin, Qt::Key_Up);
            QTest::keyClick(spin, Qt::Key_Return);
            QTRY_VERIFY(!t->findChild<SpinEdit *>());

            auto *edit = openEditor<QLineEdit>(t, "PROGRAMM", "Testheader");
            QVERIFY(edit);
            QCOMPARE(edit->text(), QString()); // "?" is the empty value
            QTest::keyClicks(edit, QStringLiteral("Pr"));
            edit->insert(QStringLiteral("ü")); // keyClicks takes ASCII only
            QTest::keyClicks(edit, QStringLiteral("fung \"A\""));
            QTest::keyClick(edit, Qt::Key_Return);
            QTRY_VERIFY(!t->findChild<QLineEdit *>());

            auto *dir = openEditor<DirEdit>(t, "PATH", "Datapath");
            QVERIFY(dir);
            dir->lineEdit()->setText(QStringLiteral("/srv/daten"));
            QTest::keyClick(dir->lineEdit(), Qt::Key_Return);
            QTRY_VERIFY(!t->findChild<DirEdit *>());

            // A toggle has no widget: editLink flips ja to Nein straight away.
            t->editLink(t->findVariable("PROGRAMM", "Localized_Boolean")); // a switch: at once
            QCOMPARE(ParseNode(t->findVariable("PROGRAMM", "Localized_Boolean")->text(0)).value,
                     QStringLiteral("Nein"));

            t->setFocus();
            // End on the tree accepts like the OK button.
            QTest::keyClick(t, Qt::Key_End);
        });
        QVERIFY(EditProgramIni());
        const QByteArray file = readAll(iniPath);
        // Deutsch is written as its catalogue value 1031, not as the shown name.
        QCOMPARE(storedValue(file, "PROGRAMM", "Language"), QStringLiteral("1031"));
        // Shown through its own catalogue, stored as the catalogue's value.
        QCOMPARE(storedValue(file, "PROGRAMM", "Codepage"), QStringLiteral("1252"));
        QCOMPARE(storedValue(file, "PROGRAMM", "Hintdauer"), QStringLiteral("5001"));
        QCOMPARE(storedValue(file, "PROGRAMM", "Testheader"), QStringLiteral("Prüfung \"A\""));
        QCOMPARE(storedValue(file, "PATH", "Datapath"), QStringLiteral("/srv/daten"));
        QCOMPARE(storedValue(file, "PROGRAMM", "Localized_Boolean"), QStringLiteral("Nein"));
        QCOMPARE(storedValue(file, "ADCSetup", "Formel"), QStringLiteral("U<Umax & I>0"));
    }

    // Both ways of leaving must discard changes.
    void escapeAndCancelLeaveTheFile_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("Esc") << true;
        QTest::newRow("ESCBtn") << false;
    }

    void escapeAndCancelLeaveTheFile()
    {
        QFETCH(bool, byKey);
        onEditor([&](TFoParams *ed) {
            ParamTree *t = ed->tree();
            // Removes a whole section and flips a toggle, so a wrongly saved file would differ
            // clearly.
            delete t->findSection("PATH");
            t->editLink(t->findVariable("PROGRAMM", "Localized_Boolean"));
            if (byKey)
                QTest::keyClick(t, Qt::Key_Escape);
            else
                ed->escButton()->click();
        });
        QVERIFY(!EditProgramIni());
        // The file stays byte for byte the same, comment and unsorted order included.
        QCOMPARE(readAll(iniPath), ProgramIni);
    }

    // Any INI file: its name as caption, bounds from the program INI and saved there on cancel
    // too; accepted edits written to that file only.
    void editIniFileKeepsBounds()
    {
        const QString other = tmp->filePath(QStringLiteral("Geraet.ini"));
        const QByteArray content = crlf("[B]\nz=1\n[A]\ny=2\n");
        writeAll(other, content);
        QString caption;
        QRect opened;
        onEditor([&](TFoParams *ed) {
            caption = ed->windowTitle();
            opened = ed->geometry();
            ed->setGeometry(100, 120, 600, 400);
            ed->escButton()->click();
        });
        QVERIFY(!EditIniFile(other));
        QCOMPARE(caption, QStringLiteral("Geraet.ini"));
        // With no FOPARAMS section in the program INI yet, the window opens at its design bounds.
        QCOMPARE(opened, TFoParams::DesignBounds);
        QCOMPARE(readAll(other), content);
        // Stored as left, top, right, bottom even on cancel: 100+600 gives 700 and 120+400 gives
        // 520.
        QCOMPARE(storedValue(readAll(iniPath), "FOPARAMS", "Bounds"),
                 QStringLiteral("100,120,700,520"));

        onEditor([&](TFoParams *ed) {
            opened = ed->geometry();
            ed->okButton()->click();
        });
        QVERIFY(EditIniFile(other));
        // The second editor opens at the bounds saved by the first.
        QCOMPARE(opened, QRect(100, 120, 600, 400));
        // Accepting only sorts Geraet.ini: A before B, each section followed by a blank line.
        QCOMPARE(readAll(other), crlf("[A]\ny=2\n\n[B]\nz=1\n\n"));
        QVERIFY(boxes.isEmpty());
    }

    // The open button: a file chosen in the file dialog (started in the configuration folder)
    // is edited in an editor of its own.
    void openButtonEditsAnotherFile()
    {
        const QString other = tmp->filePath(QStringLiteral("Geraet.ini"));
        writeAll(other, crlf("[B]\nz=1\n"));
        // The file dialog is expected to start in this configuration folder.
        runtime::env().Configpath = tmp->path();
        QString startDir;
        QStringList captions;
        auto chooser = std::make_unique<ModalAnswer>([&](QWidget *w) {
            auto *d = qobject_cast<QFileDialog *>(w);
            if (!d) return false;
            startDir = d->directory().absolutePath();
            d->selectFile(other);
            // Accepts the dialog directly, with other as the selected file.
            static_cast<QDialog *>(d)->accept(); // as the dialog's own Open button does
            return true;
        });
        // Called for each editor that opens; singleShot defers the work until that editor's window
        // is running.
        SetEditorOpeningHook([&](TFoParams *ed) {
            QTimer::singleShot(0, ed, [&, ed] {
                captions.append(ed->windowTitle());
                // The first call handles the program INI: it opens Geraet.ini through the file
                // dialog and then cancels itself; the second call edits Geraet.ini and accepts.
                if (captions.size() == 1) {
                    ed->openButton()->click();
                    ed->escButton()->click();
                } else {
                    ParamTree *t = ed->tree();
                    delete t->findVariable("B", "z");
                    // The new variable has no value, so it is saved as "neu=".
                    t->addVariable(t->findSection("B"), QStringLiteral("neu"));
                    ed->okButton()->click();
                }
            });
        });
        QVERIFY(!EditProgramIni());
        QVERIFY(chooser->done());
        QCOMPARE(startDir, QDir(tmp->path()).absolutePath());
        QCOMPARE(captions, QStringList({"Talvek.ini", "Geraet.ini"}));
        QCOMPARE(readAll(other), crlf("[B]\nneu=\n\n"));
        // The program INI, cancelled, keeps its order; it got the second window's bounds.
        const QByteArray ini = readAll(iniPath);
        // Cancelled, the program INI is not rewritten, so PROGRAMM still comes before PATH.
        QVERIFY(ini.indexOf("[PROGRAMM]") < ini.indexOf("[PATH]"));
        QCOMPARE(storedValue(ini, "FOPARAMS", "Bounds"), QStringLiteral("427,210,949,633"));
    }

    // "Eintrag löschen" asks first; "Nein" keeps the section, "Ja" removes it with its keys.
    void deleteSectionAfterTheQuestion()
    {
        QString question;
        onEditor([&](TFoParams *ed) {
            ParamTree *t = ed->tree();
            t->setCurrentItem(t->findSection("PROGRAMM"));
            {
                // false presses Esc in the question, so the section has to stay.
                auto a = answer(false, QString(), &question);
                ed->LoeschenClick();
                QVERIFY(a->done());
            }
            QVERIFY(t->findSection("PROGRAMM"));
            auto a = answer(true);
            ed->LoeschenClick();
            QVERIFY(a->done());
            QVERIFY(!t->findSection("PROGRAMM"));
            ed->okButton()->click();
        });
        QVERIFY(EditProgramIni());
        QVERIFY(question.contains(QStringLiteral("Eintrag wirklich löschen?")));
        const QByteArray file = readAll(iniPath);
        QVERIFY(!file.contains("PROGRAMM"));
        QVERIFY(!file.contains("Hintdauer"));
        QCOMPARE(storedValue(file, "PATH", "Datapath"), QStringLiteral("$APPPATH/Daten"));
    }

    // New variable in the selected node's section, new section, and a node made free text.
    void newVariableAndSection()
    {
        QString prompt1, prompt2;
        onEditor([&](TFoParams *ed) {
            ParamTree *t = ed->tree();
            // With Datapath selected the new variable goes into PATH.
            t->setCurrentItem(t->findVariable("PATH", "Datapath"));
            {
                auto a = answer(true, QStringLiteral("Exportpath"), &prompt1);
                ed->NeueVariableClick();
                QVERIFY(a->done());
            }
            {
                // A null text keeps the proposed section name, which the file later shows as
                // NeueSection.
                auto a = answer(true, QString(), &prompt2); // the default name
                ed->NeuerAbschnittClick();
                QVERIFY(a->done());
            }
            QTreeWidgetItem *added = t->findVariable("PATH", "Exportpath");
            QVERIFY(added);
            QCOMPARE(ParseNode(added->text(0)).value, markup::EmptyValue);
            QTreeWidgetItem *hint = t->findVariable("PROGRAMM", "Hintdauer");
            t->setCurrentItem(hint);
            // Turning Hintdauer into free text changes only how it is edited; the stored 5000
            // stays.
            ed->AlsTextClick();
            QVERIFY(hint->text(0).contains(markup::FreeTextLink));
            ed->okButton()->click();
        });
        QVERIFY(EditProgramIni());
        QCOMPARE(prompt1, QStringLiteral("Variablenname:"));
        QCOMPARE(prompt2, QStringLiteral("Sectionname :"));
        const QByteArray file = readAll(iniPath);
        QCOMPARE(storedValue(file, "PATH", "Exportpath"), QString());
        QVERIFY(file.contains("[NeueSection]\r\n"));
        QCOMPARE(storedValue(file, "PROGRAMM", "Hintdauer"), QStringLiteral("5000"));
    }

    // The catalogue editor opens the node's own catalogue (section + key), takes the edited
    // keys into the catalogue file (comments stay) and the tree shows the new choices
    // afterwards.
    void catalogueEditor()
    {
        // Key MESS.Modus in section MESS makes the catalogue name KAT_MESS.MESS.Modus.
        writeAll(iniPath, crlf("[MESS]\nMESS.Modus=Langsam\n"));
        writeAll(catPath, crlf("; keep me\n[KAT_MESS.MESS.Modus]\nStrings=Langsam\n"));
        QString caption;
        QStringList editorLines;
        QStringList choicesBefore, choicesAfter;
        onEditor([&](TFoParams *ed) {
            ParamTree *t = ed->tree();
            // The signal passes the catalogue editor before it runs; singleShot defers the work
            // until it is showing.
            connect(ed, &TFoParams::catalogueEditorOpening, ed, [&](TFoParams *cat) {
                QTimer::singleShot(0, cat, [&, cat] {
                    // A failing QVERIFY returns only from this inner lambda, so the check below
                    // still closes the catalogue editor.
                    [&] {
                        caption = cat->windowTitle();
                        editorLines = cat->lines();
                        auto *edit =
                            openEditor<QLineEdit>(cat->tree(), "KAT_MESS.MESS.Modus", "Strings");
                        QVERIFY(edit);
                        edit->setText(QStringLiteral("Langsam,Schnell [kV]"));
                        QTest::keyClick(edit, Qt::Key_Return);
                        QTRY_VERIFY(!cat->tree()->findChild<QLineEdit *>());
                        cat->okButton()->click();
                    }();
                    if (cat->isVisible()) cat->reject(); // a failed check must not hang
                });
            });
            choicesBefore = ParseNode(t->findVariable("MESS", "MESS.Modus")->text(0)).choices;
            t->setCurrentItem(t->findVariable("MESS", "MESS.Modus"));
            // KatalogClick returns only after the catalogue editor is closed, so the tree already
            // shows the new choices on the next line.
            ed->KatalogClick();
            choicesAfter = ParseNode(t->findVariable("MESS", "MESS.Modus")->text(0)).choices;
            // The main editor is cancelled, yet the catalogue file keeps its edits.
            ed->escButton()->click();
        });
        QVERIFY(!EditProgramIni());
        QCOMPARE(caption, QStringLiteral("Katalog bearbeiten"));
        // The catalogue editor shows the section and key lines, not the file's comment.
        QCOMPARE(editorLines, QStringList({"[KAT_MESS.MESS.Modus]", "Strings=Langsam"}));
        QCOMPARE(choicesBefore, QStringList({"Langsam"}));
        QCOMPARE(choicesAfter, QStringList({"Langsam", "Schnell [kV]"}));
        const QByteArray cat = readAll(catPath);
        QVERIFY(cat.startsWith("; keep me\r\n"));
        ProfileIni check(catPath);
        QCOMPARE(check.readString("KAT_MESS.MESS.Modus", "Strings"),
                 QStringLiteral("Langsam,Schnell [kV]"));
        // Editing Strings adds no Values key.
        QVERIFY(!check.value("KAT_MESS.MESS.Modus", "Values"));
    }

    // A catalogue whose editor is left with its section line only is removed from the file.
    void emptiedCatalogueIsDeleted()
    {
        writeAll(catPath, crlf("[KAT_PROGRAMM.Hintdauer]\nStrings=a,b\nValues=1,2\n[KAT_Andere]\n"
                               "Strings=x\n"));
        onEditor([&](TFoParams *ed) {
            connect(ed, &TFoParams::catalogueEditorOpening, ed, [](TFoParams *cat) {
                QTimer::singleShot(0, cat, [cat] {
                    ParamTree *t = cat->tree();
                    // Deletes every key of the first section, leaving its section line alone.
                    while (t->topLevelItem(0) && t->topLevelItem(0)->childCount())
                        delete t->topLevelItem(0)->child(0);
                    cat->okButton()->click();
                });
            });
            ed->tree()->setCurrentItem(ed->tree()->findVariable("PROGRAMM", "Hintdauer"));
            ed->KatalogClick();
            ed->escButton()->click();
        });
        QVERIFY(!EditProgramIni());
        ProfileIni check(catPath);
        // Only the emptied catalogue goes; KAT_Andere stays.
        QVERIFY(!check.sectionExists("KAT_PROGRAMM.Hintdauer"));
        QVERIFY(check.sectionExists("KAT_Andere"));
    }
};

// The editor is a widget, so a full application object is needed.
QTEST_MAIN(TstTFoParams)
#include "tst_tfoparams.moc"
