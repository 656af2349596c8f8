// The modal input and question dialog: answers per operation, captions and focus, sizing,
// staying on the screen, line breaks and the "DLG" log lines.
#include "dialogs/dlgapi.h"
#include "dialogs/eingabe.h"
#include "dialogs/translate.h"
#include "runtime/hooks.h"
#include "support_dialogs.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

using namespace dialogs;
using Mode = TFoEingabe::Mode;

// Registers Mode with Qt's meta-type system, so data columns and QFETCH can carry it.
Q_DECLARE_METATYPE(dialogs::TFoEingabe::Mode)

namespace
{

// Runs one operation; `value` is AskInput's in/out value. ShowNotice counts as true.
bool run(Mode mode, const QString &text, QString &value)
{
    // Notice leaves the switch instead of returning. ShowNotice gives no answer, so the call after
    // the switch runs it and reports true; any unlisted value ends up there as well.
    switch (mode) {
    case Mode::Input:
        return AskInput(text, value);
    case Mode::YesNo:
        return AskYesNo(text);
    case Mode::Warning:
        return AskWarning(text);
    case Mode::Notice:
        break;
    }
    ShowNotice(text);
    return true;
}

QRect screenRect()
{
    // The screen the placement tests measure centring and edges against.
    return QGuiApplication::primaryScreen()->geometry();
}

QFont dialogFont()
{
    // Arial at 16 pixels, used as the dialog's font when measuring test texts, as in textOfWidth
    // and the line height in movedBackOntoScreen_data.
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(16);
    return f;
}

// A one-line text about `pixels` wide in the dialog's font.
QString textOfWidth(int pixels)
{
    const QFontMetrics fm(dialogFont());
    QString t;
    // Appends whole words until the width reaches `pixels`, so the text is at least that wide
    // before the trailing blank is trimmed off.
    while (fm.horizontalAdvance(t) < pixels)
        t += QStringLiteral("Wort ");
    return t.trimmed();
}

// What a test reads off the open dialog before answering it.
struct Seen {
    // Filled by look() while the dialog is up; the dialog is gone by the time the operation
    // returns.
    QString title, okText, escText, labelText;
    bool escVisible = false, editVisible = false, pictureVisible = false;
    bool okDefault = false, escDefault = false;
    QString focus;
    QRect frame; // outer window, screen coordinates
    QSize client;
    QRect label, edit, ok, esc;
};

Seen look(TFoEingabe *dlg)
{
    Seen s;
    s.title = dlg->windowTitle();
    s.okText = dlg->okButton()->text();
    s.escText = dlg->escButton()->text();
    s.labelText = dlg->label()->text();
    s.escVisible = dlg->escButton()->isVisible();
    s.editVisible = dlg->textField()->isVisible();
    s.pictureVisible = dlg->warningPicture()->isVisible();
    s.okDefault = dlg->okButton()->isDefault();
    s.escDefault = dlg->escButton()->isDefault();
    // Focus is recorded by object name, as in "StrEdit", "OKBtn" or "ESCBtn" in
    // captionsFocusAndDefaults_data; it is empty when nothing has focus.
    QWidget *f = dlg->focusWidget();
    s.focus = f ? f->objectName() : QString();
    s.frame = dlg->frameGeometry();
    s.client = dlg->size();
    s.label = dlg->label()->geometry();
    s.edit = dlg->textField()->geometry();
    s.ok = dlg->okButton()->geometry();
    s.esc = dlg->escButton()->geometry();
    return s;
}

// Opens the operation, looks at the dialog once it is up, then presses Escape.
Seen openAndLook(Mode mode, const QString &text)
{
    // Filled by the driver's action inside the dialog's event loop, so it is complete when run()
    // returns.
    Seen seen;
    ModalDriver driver([&](TFoEingabe *dlg) {
        seen = look(dlg);
        PressKey(dlg, Qt::Key_Escape);
    });
    // Only Input uses this starting value; the other modes ignore it.
    QString value = QStringLiteral("Wert");
    run(mode, text, value);
    // This only warns rather than failing, so the caller's checks on the returned Seen still show
    // which values differ.
    if (!driver.acted() || driver.timedOut()) qWarning("dialog not answered as planned");
    return seen;
}

} // namespace

class TstEingabe : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogCapture> log;

private slots:
    // One LogCapture serves the whole case, so its temporary folder and INI file stay put; init()
    // only moves the log to a new folder.
    void initTestCase() { log = std::make_unique<LogCapture>(); }
    void cleanupTestCase() { log.reset(); }
    void init()
    {
        // Clears the translator so only titlesAndCaptionsTranslated sees translated captions. The
        // restart gives each test a log holding only its own DLG entries.
        SetTranslator({});
        log->restart();
    }

    void answers_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<int>("key"); // 0: the window's close button
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QString>("value");
        const int none = Qt::NoModifier, alt = Qt::AltModifier;
        // Nothing is typed in these rows, so even OK leaves the starting value "alt". The value
        // column is checked only for Input rows.
        QTest::newRow("input Enter") << Mode::Input << int(Qt::Key_Return) << none << true << "alt";
        QTest::newRow("input keypad Enter")
            << Mode::Input << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true << "alt";
        QTest::newRow("input Esc") << Mode::Input << int(Qt::Key_Escape) << none << false << "alt";
        QTest::newRow("input close") << Mode::Input << 0 << none << false << "alt";
        QTest::newRow("yes/no Enter") << Mode::YesNo << int(Qt::Key_Return) << none << true << "";
        QTest::newRow("yes/no Esc") << Mode::YesNo << int(Qt::Key_Escape) << none << false << "";
        QTest::newRow("yes/no Alt+N") << Mode::YesNo << int(Qt::Key_N) << alt << false << "";
        QTest::newRow("yes/no close") << Mode::YesNo << 0 << none << false << "";
        // In a warning, Enter answers false, like Esc: ESC is the default button there (see the
        // captions table). Only Alt+J gives true.
        QTest::newRow("warning Enter")
            << Mode::Warning << int(Qt::Key_Return) << none << false << "";
        QTest::newRow("warning Esc") << Mode::Warning << int(Qt::Key_Escape) << none << false << "";
        QTest::newRow("warning Alt+J") << Mode::Warning << int(Qt::Key_J) << alt << true << "";
        QTest::newRow("warning close") << Mode::Warning << 0 << none << false << "";
        QTest::newRow("notice Enter") << Mode::Notice << int(Qt::Key_Return) << none << true << "";
        // A notice reports true however it is closed, because run() returns true after ShowNotice.
        QTest::newRow("notice Esc") << Mode::Notice << int(Qt::Key_Escape) << none << true << "";
        QTest::newRow("notice Alt+W") << Mode::Notice << int(Qt::Key_W) << alt << true << "";
        QTest::newRow("notice close") << Mode::Notice << 0 << none << true << "";
    }
    void answers()
    {
        QFETCH(Mode, mode);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        // The QPointer turns null when the dialog is deleted, which shows it was destroyed before
        // run() returned.
        QPointer<TFoEingabe> seenDialog;
        ModalDriver driver([&](TFoEingabe *dlg) {
            seenDialog = dlg;
            // Waits inside the dialog's exec until the dialog is the active window, so keys and
            // the close reach it rather than being lost.
            QTRY_VERIFY(dlg->isActiveWindow());
            if (key == 0)
                dlg->close();
            else
                PressKey(dlg, key, Qt::KeyboardModifiers(modifiers));
        });
        QString value = QStringLiteral("alt");
        const bool result = run(mode, QStringLiteral("Frage an den Bediener"), value);
        QVERIFY(driver.acted());
        QVERIFY(!driver.timedOut());
        QTEST(result, "expected");
        if (mode == Mode::Input) QTEST(value, "value");
        // Closed, no longer the open dialog, and destroyed before the call returned.
        QVERIFY(!OpenInputDialog());
        QVERIFY(seenDialog.isNull());
    }

    void editedValue_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QString>("value");
        QTest::newRow("OK: typing replaced the whole value")
            << int(Qt::Key_Return) << true << "neu";
        QTest::newRow("Esc: value unchanged") << int(Qt::Key_Escape) << false << "alt";
        QTest::newRow("close: value unchanged") << 0 << false << "alt";
    }
    void editedValue()
    {
        QFETCH(int, key);
        QString fieldAfterTyping;
        ModalDriver driver([&](TFoEingabe *dlg) {
            QLineEdit *field = dlg->textField();
            // The field must have focus and its whole starting value selected. Otherwise the typed
            // "neu" would be added to "alt" instead of replacing it.
            QTRY_VERIFY(field->hasFocus());
            QTRY_COMPARE(field->selectedText(), QStringLiteral("alt"));
            QTest::keyClicks(field, QStringLiteral("neu"));
            fieldAfterTyping = field->text();
            if (key == 0)
                dlg->close();
            else
                QTest::keyClick(field, Qt::Key(key)); // straight at the field
        });
        QString value = QStringLiteral("alt");
        const bool result = AskInput(QStringLiteral("Titel für diesen Test"), value);
        QVERIFY(driver.acted());
        QVERIFY(!driver.timedOut());
        QCOMPARE(fieldAfterTyping, QStringLiteral("neu"));
        QTEST(result, "expected");
        QTEST(value, "value");
    }

    void captionsFocusAndDefaults_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("esc"); // empty: hidden
        QTest::addColumn<QString>("ok");
        QTest::addColumn<bool>("okDefault");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("picture");
        // The label's x in the client area: 11 normally, 80 in the warning, where the label sits
        // right of the picture.
        QTest::addColumn<int>("labelLeft");
        // "&" marks the Alt shortcut letter that answers tests use, such as Alt+N or Alt+J.
        QTest::newRow("input") << Mode::Input << "Eingabe"
                               << "ESC"
                               << "OK" << true << "StrEdit" << true << false << 11;
        QTest::newRow("yes/no") << Mode::YesNo << "Frage"
                                << "&Nein"
                                << "&Ja" << true << "OKBtn" << false << false << 11;
        // Only the warning makes ESC the default and gives it focus, so a plain Enter declines.
        QTest::newRow("warning") << Mode::Warning << "Achtung"
                                 << "&Nein"
                                 << "&Ja" << false << "ESCBtn" << false << true << 80;
        QTest::newRow("notice") << Mode::Notice << "Hinweis"
                                << ""
                                << "&Weiter" << true << "OKBtn" << false << false << 11;
    }
    void captionsFocusAndDefaults()
    {
        QFETCH(Mode, mode);
        QFETCH(QString, esc);
        QFETCH(bool, okDefault);
        const Seen s = openAndLook(mode, QStringLiteral("Text"));
        QTEST(s.title, "title");
        QTEST(s.okText, "ok");
        // An empty esc column means the button is hidden, as in the notice; its caption is checked
        // only when it is shown.
        QCOMPARE(s.escVisible, !esc.isEmpty());
        if (!esc.isEmpty()) QCOMPARE(s.escText, esc);
        QCOMPARE(s.okDefault, okDefault);
        // Exactly one of the two buttons is the default in every mode.
        QCOMPARE(s.escDefault, !okDefault);
        QTEST(s.focus, "focus");
        QTEST(s.editVisible, "edit");
        QTEST(s.pictureVisible, "picture");
        QTEST(s.label.left(), "labelLeft");
    }

    void sizing_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("text");
        QTest::newRow("short input") << Mode::Input << "Variablenname:";
        QTest::newRow("long input") << Mode::Input << textOfWidth(600);
        QTest::newRow("three-line input") << Mode::Input << "eins<BR>zwei<BR>drei";
        QTest::newRow("short question") << Mode::YesNo << "Ja?";
        QTest::newRow("long question") << Mode::YesNo << textOfWidth(600);
        QTest::newRow("short warning") << Mode::Warning << "Sicher?";
        QTest::newRow("long warning") << Mode::Warning << textOfWidth(430);
        QTest::newRow("short notice") << Mode::Notice << "Fertig";
    }
    void sizing()
    {
        QFETCH(Mode, mode);
        QFETCH(QString, text);
        const Seen s = openAndLook(mode, text);
        // The frame minus the client area: title bar and borders. It turns the outer minimums into
        // client minimums.
        const QSize extra = s.frame.size() - s.client;
        const int cw = s.client.width(), ch = s.client.height();

        // Never smaller than the minimum window, nor narrower than the buttons need.
        QVERIFY(s.frame.width() >= TFoEingabe::MinOuterWidth);
        QVERIFY(s.frame.height() >= TFoEingabe::MinOuterHeight);
        QVERIFY(cw >= TFoEingabe::MinButtonClientWidth);
        // The client must fit the buttons and also make the outer window at least MinOuterWidth
        // wide. With 16 pixels of borders and an outer minimum of 250, for instance, the client
        // needs at least 234.
        const int minW =
            qMax(TFoEingabe::MinButtonClientWidth, TFoEingabe::MinOuterWidth - extra.width());
        const int minH = TFoEingabe::MinOuterHeight - extra.height();

        if (mode == Mode::Input) {
            // An input dialog is as wide as the wider of edit field and label, plus 22 pixels, but
            // at least minW.
            QCOMPARE(cw, qMax(qMax(TFoEingabe::EditWidth, s.label.width()) + 22, minW));
            // QRect::bottom() is the last pixel row, hence +1. The edit field starts 16 pixels
            // below the label.
            QCOMPARE(s.edit.top(), s.label.bottom() + 1 + 16);
            QCOMPARE(s.edit.size(), QSize(TFoEingabe::EditWidth, TFoEingabe::EditHeight));
            // Below the edit field come 100 pixels for the gap and the buttons, unless the minimum
            // height is larger.
            QCOMPARE(ch, qMax(s.edit.top() + TFoEingabe::EditHeight + 100, minH));
        } else {
            // Without an edit field, the height is the label's lower edge plus 60.
            QCOMPARE(ch, qMax(s.label.bottom() + 1 + 60, minH));
            // Narrowed to the text, but never so far that the text is cut off (the warning's
            // text starts right of the picture).
            const int fitted = qMin(s.label.width() + 10, TFoEingabe::InitialClientWidth);
            // A warning label at x 80 and 300 wide ends at pixel 379, so the client must be at
            // least 380 + LabelLeft wide even if `fitted` is less.
            QCOMPARE(cw, qMax(qMax(fitted, s.label.right() + 1 + TFoEingabe::LabelLeft), minW));
            QVERIFY(s.label.right() < cw);
        }
        // Only texts longer than 400 characters are required to widen the window past its initial
        // client width.
        if (text.size() > 400) QVERIFY(cw > TFoEingabe::InitialClientWidth);

        // The buttons stay together at the bottom right, OK on the right, 10 above the bottom.
        QCOMPARE(s.ok.size(), QSize(TFoEingabe::ButtonWidth, TFoEingabe::ButtonHeight));
        // bottom() + 1 and right() + 1 are the buttons' outer edges: OK ends 10 pixels above the
        // client bottom and ButtonRightMargin from its right edge.
        QCOMPARE(s.ok.bottom() + 1, ch - 10);
        QCOMPARE(s.ok.right() + 1, cw - TFoEingabe::ButtonRightMargin);
        if (mode != Mode::Notice) {
            QCOMPARE(s.esc.top(), s.ok.top());
            // ESC sits on the same row, left of OK, ButtonGap apart; a notice shows only OK.
            QCOMPARE(s.esc.right() + 1 + TFoEingabe::ButtonGap, s.ok.left());
        }
    }

    void keepsCentredCornerWhenItFits()
    {
        const Seen s = openAndLook(Mode::YesNo, QStringLiteral("Eintrag wirklich löschen?"));
        const QSize extra = s.frame.size() - s.client;
        // The size before the dialog fits itself to the text: the initial client area plus the
        // frame, not below the outer minimums. The window is centred at that size and keeps its
        // top-left corner when the fitted window still fits.
        const QSize initial(
            qMax(TFoEingabe::InitialClientWidth + extra.width(), TFoEingabe::MinOuterWidth),
            qMax(TFoEingabe::InitialClientHeight + extra.height(), TFoEingabe::MinOuterHeight));
        const QRect scr = screenRect();
        // Centring uses integer division: a 400-wide window on a 1024-wide screen gets x = 312.
        QCOMPARE(s.frame.topLeft(), QPoint(scr.x() + (scr.width() - initial.width()) / 2,
                                           scr.y() + (scr.height() - initial.height()) / 2));
    }

    void movedBackOntoScreen_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("right"); // else: bottom
        const QRect scr = screenRect();
        // Centred at its initial size and then grown to the right, this window crosses the right
        // screen edge.
        QTest::newRow("wide input reaches past the right edge")
            << Mode::Input << textOfWidth(scr.width() - 150) << true;
        const int lineHeight = QFontMetrics(dialogFont()).lineSpacing();
        QStringList lines;
        // More than half a screen of lines makes the window grow down past the bottom from its
        // centred corner. A 768-pixel screen with 19-pixel lines gives 768 / 2 / 19 + 2 = 22
        // lines.
        for (int i = 0; i < scr.height() / 2 / lineHeight + 2; ++i)
            lines << QStringLiteral("Zeile %1").arg(i);
        QTest::newRow("tall question reaches past the bottom")
            << Mode::YesNo << lines.join(QStringLiteral("<BR>")) << false;
    }
    void movedBackOntoScreen()
    {
        QFETCH(Mode, mode);
        QFETCH(QString, text);
        QFETCH(bool, right);
        const Seen s = openAndLook(mode, text);
        const QRect scr = screenRect();
        QVERIFY2(scr.contains(s.frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                       .arg(s.frame.x())
                                                       .arg(s.frame.y())
                                                       .arg(s.frame.width())
                                                       .arg(s.frame.height())));
        // Pushed exactly back to the edge it crossed (it was centred before it grew).
        if (right)
            QCOMPARE(s.frame.right(), scr.right());
        else
            QCOMPARE(s.frame.bottom(), scr.bottom());
    }

    void moveOntoScreenRule_data()
    {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("inside") << QRect(10, 20, 300, 200) << QPoint(10, 20);
        QTest::newRow("left and top negative") << QRect(-5, -7, 300, 200) << QPoint(0, 0);
        // 1024 - 300 = 724 and 768 - 200 = 568 put the right and bottom edges exactly on the
        // screen's.
        QTest::newRow("past right and bottom") << QRect(900, 700, 300, 200) << QPoint(724, 568);
        // Wider than the screen: the right edge wins, as the last move is to the left.
        QTest::newRow("wider than the screen") << QRect(-50, 10, 1100, 200) << QPoint(-76, 10);
    }
    void moveOntoScreenRule()
    {
        QFETCH(QRect, window);
        // The screen is fixed at 1024x768. In the widest row, x = 1024 - 1100 = -76 after the left
        // edge was moved to 0.
        QTEST(MoveOntoScreen(window, QRect(0, 0, 1024, 768)).topLeft(), "expected");
    }

    // Four dialogs in a row each log one DLG entry, in call order. The CRLF text is logged with
    // two blanks in place of its line break.
    void lineBreaksLookTheSame()
    {
        const Seen br = openAndLook(Mode::YesNo, QStringLiteral("eins<BR>zwei"));
        const Seen lower = openAndLook(Mode::YesNo, QStringLiteral("eins<br>zwei"));
        const Seen crlf = openAndLook(Mode::YesNo, QStringLiteral("eins\r\nzwei"));
        const Seen single = openAndLook(Mode::YesNo, QStringLiteral("eins zwei"));
        // <BR>, <br> and CRLF all become one newline in the label and give the same label size;
        // the text without a break stays one line lower.
        QCOMPARE(br.labelText, QStringLiteral("eins\nzwei"));
        QCOMPARE(lower.labelText, br.labelText);
        QCOMPARE(crlf.labelText, br.labelText);
        QCOMPARE(lower.label.size(), br.label.size());
        QCOMPARE(crlf.label.size(), br.label.size());
        QVERIFY(br.label.height() > single.label.height());
        // The log shows the callers' texts as they were given.
        QCOMPARE(
            log->entriesOfKind(QStringLiteral("DLG")),
            QStringList({QStringLiteral("Frage eins<BR>zwei"), QStringLiteral("Frage eins<br>zwei"),
                         QStringLiteral("Frage eins  zwei"), QStringLiteral("Frage eins zwei")}));
    }

    void inputPromptTrimmed()
    {
        // Leading blanks, the tab and the trailing control character go; the blank inside, before
        // the colon, stays.
        const Seen s = openAndLook(Mode::Input, QStringLiteral(" \t Sectionname : \x01"));
        QCOMPARE(s.labelText, QStringLiteral("Sectionname :"));
    }

    void logLines_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("delete question") << Mode::YesNo << "Eintrag wirklich löschen?"
                                         << "Frage Eintrag wirklich löschen?";
        // The log line is the dialog's title, a blank and the caller's text. Inner blanks and <BR>
        // stay as given.
        QTest::newRow("input keeps inner blanks") << Mode::Input << "Sectionname :"
                                                  << "Eingabe Sectionname :";
        QTest::newRow("overwrite warning")
            << Mode::Warning << "Die Datei a.crv<BR>existiert bereits. Überschreiben ?"
            << "Achtung Die Datei a.crv<BR>existiert bereits. Überschreiben ?";
        QTest::newRow("notice") << Mode::Notice << "Datei gesperrt"
                                << "Hinweis Datei gesperrt";
    }
    void logLines()
    {
        QFETCH(Mode, mode);
        QFETCH(QString, text);
        QFETCH(QString, line);
        openAndLook(mode, text);
        QCOMPARE(log->entriesOfKind(QStringLiteral("DLG")), QStringList{line});
    }

    void titlesAndCaptionsTranslated()
    {
        SetTranslator([](const QString &t) { return QStringLiteral("T:") + t; });
        const Seen s = openAndLook(Mode::Warning, QStringLiteral("Überschreiben ?"));
        // Title and button captions pass through the translator with their "&" kept, and the log
        // uses the translated title.
        QCOMPARE(s.title, QStringLiteral("T:Achtung"));
        QCOMPARE(s.okText, QStringLiteral("T:&Ja"));
        QCOMPARE(s.escText, QStringLiteral("T:&Nein"));
        QCOMPARE(s.labelText, QStringLiteral("Überschreiben ?")); // the caller translates it
        QCOMPARE(log->entriesOfKind(QStringLiteral("DLG")),
                 QStringList{QStringLiteral("T:Achtung Überschreiben ?")});
    }

    void runtimeNoticesBecomeNoticeDialogs()
    {
        // Routes runtime::Notice to a notice dialog, which the driver answers with Enter.
        InstallRuntimeHooks();
        Seen seen;
        ModalDriver driver([&](TFoEingabe *dlg) {
            seen = look(dlg);
            PressKey(dlg, Qt::Key_Return);
        });
        runtime::Notice(QStringLiteral("Datei x.csv kann nicht gelöscht werden"));
        // Resets the notice hook to an empty function once the dialog has been answered.
        runtime::SetNoticeHook({});
        QVERIFY(driver.acted());
        QCOMPARE(seen.title, QStringLiteral("Hinweis"));
        QCOMPARE(seen.labelText, QStringLiteral("Datei x.csv kann nicht gelöscht werden"));
    }
};

QTEST_MAIN(TstEingabe)
#include "tst_eingabe.moc"
