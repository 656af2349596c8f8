// Qt's own texts follow the program's language: the edit fields' context menu and the buttons
// of Qt's colour and file dialogs, after every switch of the language.
#include "dialogs/tzrtranslator.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace dialogs;

namespace
{
// The three Qt-made texts that the test reads back after a language switch, one from each kind of
// widget it probes.
struct QtTexts {
    QString undo;   // first entry of a QLineEdit's context menu, without its shortcut
    QString cancel; // the colour dialog's cancel button
    QString open;   // the file dialog's accept button
};

// Returns the text of the first standard button of kind `which` found in any QDialogButtonBox
// inside the dialog, or an empty string when no box has one. A dialog may hold several boxes, so
// every box is searched.
QString buttonText(QDialog &d, QDialogButtonBox::StandardButton which)
{
    const auto boxes = d.findChildren<QDialogButtonBox *>();
    for (QDialogButtonBox *box : boxes)
        if (QPushButton *b = box->button(which)) return b->text();
    return {};
}

// Builds a fresh line edit, colour dialog and file dialog on each call, so the texts come from
// whatever translation is installed at that moment and not from widgets made earlier.
QtTexts shownNow()
{
    QtTexts t;
    QLineEdit edit;
    // createStandardContextMenu gives ownership of the menu to the caller, and the unique_ptr
    // deletes it when the function returns.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    // The entry text carries its shortcut after a tab, as in "&Undo\tCtrl+Z", and section keeps
    // only the part before the tab. An empty menu leaves undo empty.
    if (!menu->actions().isEmpty()) t.undo = menu->actions().first()->text().section(u'\t', 0, 0);
    QColorDialog colours;
    // Forces the Qt-drawn dialog, whose buttons are real child widgets that findChildren can reach
    // and Qt's translation applies to.
    colours.setOption(QColorDialog::DontUseNativeDialog);
    t.cancel = buttonText(colours, QDialogButtonBox::Cancel);
    QFileDialog files;
    files.setOption(QFileDialog::DontUseNativeDialog);
    // Open mode makes the accept button the Open standard button that the lookup below asks for.
    files.setAcceptMode(QFileDialog::AcceptOpen);
    t.open = buttonText(files, QDialogButtonBox::Open);
    return t;
}
} // namespace

class TstQtTexts : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    // QStandardPaths test mode sends standard locations to test folders. The language window is
    // made once for all rows, with the temporary folder as its path, and destroyed in
    // cleanupTestCase.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        CreateLanguageWindow(dir.path());
    }
    void cleanupTestCase() { DestroyLanguageWindow(); }

    // Each row starts in one language, checked by its undo text, switches to a target and lists
    // the texts Qt must show afterwards. 2055 and 2057 expect the same texts as the German and
    // English rows, and 0 and 9999 expect German.
    void followTheLanguage_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("fromUndo");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("undo");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("open");
        const QString de = QStringLiteral("&Rückgängig"), en = QStringLiteral("&Undo");
        QTest::newRow("English to German")
            << 1033 << en << 1031 << de << QStringLiteral("Abbrechen") << QStringLiteral("&Öffnen");
        QTest::newRow("German to English")
            << 1031 << de << 1033 << en << QStringLiteral("Cancel") << QStringLiteral("&Open");
        QTest::newRow("English to Swiss German")
            << 1033 << en << 2055 << de << QStringLiteral("Abbrechen") << QStringLiteral("&Öffnen");
        QTest::newRow("German to British English")
            << 1031 << de << 2057 << en << QStringLiteral("Cancel") << QStringLiteral("&Open");
        QTest::newRow("German to French") << 1031 << de << 1036 << QStringLiteral("&Annuler")
                                          << QStringLiteral("Annuler") << QStringLiteral("&Ouvrir");
        // The program's own texts are German; so are Qt's for a language Qt does not know.
        QTest::newRow("English to Native")
            << 1033 << en << 0 << de << QStringLiteral("Abbrechen") << QStringLiteral("&Öffnen");
        QTest::newRow("English to an unknown language")
            << 1033 << en << 9999 << de << QStringLiteral("Abbrechen") << QStringLiteral("&Öffnen");
    }
    void followTheLanguage()
    {
        QFETCH(int, from);
        QFETCH(QString, fromUndo);
        QFETCH(int, to);
        QFETCH(QString, undo);
        QFETCH(QString, cancel);
        QFETCH(QString, open);

        // Setting and checking the start language first makes every row a real switch, so a text
        // left over from the previous row cannot pass as the new one.
        SetLanguage(from);
        QCOMPARE(shownNow().undo, fromUndo);
        SetLanguage(to);
        // The reported language must be the code that was asked for, even 0 or 9999, where Qt's
        // texts fall back to German.
        QCOMPARE(CurrentLanguage(), to);
        const QtTexts t = shownNow();
        QCOMPARE(t.undo, undo);
        QCOMPARE(t.cancel, cancel);
        QCOMPARE(t.open, open);
    }
};

QTEST_MAIN(TstQtTexts)
#include "tst_qttexts.moc"
