// Language selection: language files in a real folder, the language window, the switch of
// window texts, and the program INI entry.
#include "dialogs/hintduration.h"
#include "dialogs/langmanager.h"
#include "dialogs/locales.h"
#include "dialogs/translate.h"
#include "dialogs/tzrtranslator.h"
#include "dialogs/windowtexts.h"
#include "runtime/codec1252.h"
#include "runtime/inistore.h"
#include "runtime/programini.h"
#include "runtime/strings.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>
#include <thread>

using namespace dialogs;

namespace
{
// Joins the lines with CRLF, adds a final CRLF and encodes the result in code page 1252 with
// runtime::toCp1252, so each file looks like one saved on disk by a translator. A failing QVERIFY
// here returns only from this helper; the calling test goes on.
void writeFile(const QString &path, const QStringList &lines)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(runtime::toCp1252(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
}

// Gives the raw bytes of the file, or an empty array if it cannot be opened, so a file that does
// not exist compares like an empty one.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Parses the bytes with runtime::IniStore and looks up one key. The tests read an empty optional
// as "key not in the file".
std::optional<QString> lngValue(const QString &path, const QString &section, const QString &key)
{
    runtime::IniStore s;
    s.loadBytes(fileBytes(path));
    return s.value(section, key);
}

// Acts on the language window once it is open (it runs modally).
void whenOpen(std::function<void(TZrTranslator *)> act)
{
    // The window runs modally, so the call that opens it does not return until it closes. A 10 ms
    // timer in the event loop that the modal window runs is what gets the action in.
    auto *t = new QTimer;
    t->setInterval(10);
    // The timer is also the context object, so the connection goes away with it. It is stopped and
    // queued for deletion before act runs, so the action, which may close the window, runs once.
    QObject::connect(t, &QTimer::timeout, t, [t, act] {
        TZrTranslator *w = LanguageWindow();
        if (w && w->isVisible()) {
            t->stop();
            t->deleteLater();
            act(w);
        }
    });
    t->start();
}
} // namespace

// Each test gets a fresh temporary folder holding a Resource subfolder for the .lng files and the
// program INI. cleanup destroys the language window and resets the hint duration, so nothing a
// test changes reaches the next one.
class TstLanguage : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    // folder holds the language files; ini is the program INI path passed to runtime.
    QString folder, ini;

    // Builds the path of a language file, e.g. lng("1033") gives <temp>/Resource/1033.lng.
    QString lng(const char *name) const { return folder + u'/' + QLatin1String(name) + ".lng"; }

private slots:
    // Redirects the standard locations to test folders for the whole run.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        folder = dir->filePath(QStringLiteral("Resource"));
        QVERIFY(QDir().mkpath(folder));
        ini = dir->filePath(QStringLiteral("TALVEK.INI"));
        // The previous test's program INI is released before the new path is set.
        runtime::ReleaseProgramIni();
        runtime::SetProgramIniFile(ini);
    }
    void cleanup()
    {
        DestroyLanguageWindow();
        // Puts back the platform hint duration, which hintStaysAsLongAsConfigured changes.
        SetHintDuration(PlatformHintDuration);
    }

    // With no .lng file, German (1031) is the source language: texts come back unchanged and no
    // file is created.
    void noLanguageFileGermanAndNothingWritten()
    {
        CreateLanguageWindow(folder);
        SetLanguage(1031);
        QCOMPARE(CurrentLanguage(), 1031);
        QCOMPARE(Translate(QStringLiteral("Scope initialisiert")),
                 QStringLiteral("Scope initialisiert"));
        QCOMPARE(TranslateIn(QStringLiteral("TFoVRT900"), QStringLiteral("Speichern")),
                 QStringLiteral("Speichern"));
        // flush forces out any texts waiting to be added, and processEvents runs anything posted.
        // The empty folder then shows that nothing was queued at all.
        LanguageWindow()->manager().flush();
        QCoreApplication::processEvents();
        QVERIFY(QDir(folder).entryList(QDir::Files).isEmpty());
    }

    // A key missing from 1033.lng: the German text is shown and added to the file. Translate adds
    // it to Global; TranslateIn adds it to the section it is given.
    void missingTextShownGermanAndAdded()
    {
        writeFile(lng("1033"), {"[Global]", "FRAGE=Question"});
        CreateLanguageWindow(folder);
        SetLanguage(1033);
        // Lookup goes through the key, so "Frage" finds FRAGE=Question.
        QCOMPARE(Translate(QStringLiteral("Frage")), QStringLiteral("Question"));
        QCOMPARE(Translate(QStringLiteral("Grenzwerteüberschreitung")),
                 QStringLiteral("Grenzwerteüberschreitung"));
        QCOMPARE(TranslateIn(QStringLiteral("TFoVRTSetup"), QStringLiteral("Skala Strom")),
                 QStringLiteral("Skala Strom"));
        // Written after the event that asked, not inside the call.
        QTRY_COMPARE(lngValue(lng("1033"), "Global", "GRENZWERTEUEBERSCHREITUNG"),
                     std::optional<QString>(QStringLiteral("Grenzwerteüberschreitung")));
        // A plain compare is enough here: the test relies on the merge that wrote the Global entry
        // having written this one as well.
        QCOMPARE(lngValue(lng("1033"), "TFoVRTSetup", "SKALASTROM"),
                 std::optional<QString>(QStringLiteral("Skala Strom")));
        // The key spells the umlaut out as UE, while the value keeps it as a single code page 1252
        // byte followed by CRLF.
        QVERIFY(fileBytes(lng("1033"))
                    .contains("=Grenzwerte\xfc"
                              "berschreitung\r\n")); // code page 1252
        // The entry that was already there is left unchanged by the merge.
        QCOMPARE(lngValue(lng("1033"), "Global", "FRAGE"), std::optional<QString>("Question"));
        // A text with a line break would break the file: shown, never added.
        QCOMPARE(Translate(QStringLiteral("zwei\r\nZeilen")), QStringLiteral("zwei\r\nZeilen"));
        // Flushing before the check shows that the two-line text was never queued.
        LanguageWindow()->manager().flush();
        QVERIFY(!fileBytes(lng("1033")).contains("zwei"));
    }

    // A text the file lacks is merged into the file as the translator left it on disk while
    // the program ran: the translator's edits, comments and layout stay byte for byte.
    void missingTextMergedIntoTheFileOnDisk_data()
    {
        QTest::addColumn<QByteArray>("atStart");   // the file when the language was chosen
        QTest::addColumn<QByteArray>("onDisk");    // the file when the text was missed
        QTest::addColumn<QString>("shownAfter");   // the text once the file has been merged
        QTest::addColumn<QByteArray>("expected");  // the file afterwards
        // The entry the merge is expected to insert: key, value in code page 1252, CRLF.
        const QByteArray entry("GRENZWERTEUEBERSCHREITUNG=Grenzwerte\xfc"
                               "berschreitung\r\n");
        const QString german = QStringLiteral("Grenzwerteüberschreitung");

        // Comments on both sides of the section survive. The entry goes after the section's last
        // key line and before the comment that follows it.
        const QByteArray commented("; English - M. K.\r\n[Global]\r\nFRAGE=Question\r\n"
                                   "; end of the program texts\r\n");
        QTest::newRow("comments kept")
            << commented << commented << german
            << QByteArray("; English - M. K.\r\n[Global]\r\nFRAGE=Question\r\n" + entry +
                          "; end of the program texts\r\n");
        // The copy loaded at the start differs from the one on disk. The merge starts from the
        // disk copy, so the edited FRAGE and the new SPEICHERN stay, and the entry follows them.
        QTest::newRow("the translator's edits while the program runs kept")
            << QByteArray("[Global]\r\nFRAGE=Question\r\n")
            << QByteArray("[Global]\r\nFRAGE=A question\r\nSPEICHERN=Save\r\n") << german
            << QByteArray("[Global]\r\nFRAGE=A question\r\nSPEICHERN=Save\r\n" + entry);
        // The disk copy already holds the key, so nothing is added and the file stays exactly as
        // saved. Afterwards Translate returns the translator's value.
        QTest::newRow("the translator's entry for that very text wins")
            << QByteArray("[Global]\r\n")
            << QByteArray("[Global]\r\nGRENZWERTEUEBERSCHREITUNG=Limit exceeded\r\n")
            << QStringLiteral("Limit exceeded")
            << QByteArray("[Global]\r\nGRENZWERTEUEBERSCHREITUNG=Limit exceeded\r\n");
        // LF-only lines, blanks around '=' and a line without '=' are all kept. The entry, with
        // its CRLF, goes after the loose line and before the blank line that precedes [TFoX].
        const QByteArray loose("[Global]\nFrage = Question \nloose line\n\n[TFoX]\nA=B\n");
        QTest::newRow("spacing, LF line ends and loose lines kept")
            << loose << loose << german
            << QByteArray("[Global]\nFrage = Question \nloose line\n" + entry +
                          "\n[TFoX]\nA=B\n");
    }
    // Writes atStart, selects 1033, then overwrites the file with onDisk before the missing text
    // is asked for. This models an edit saved while the program runs.
    void missingTextMergedIntoTheFileOnDisk()
    {
        QFETCH(QByteArray, atStart);
        QFETCH(QByteArray, onDisk);
        QFETCH(QString, shownAfter);
        QFETCH(QByteArray, expected);
        const QString german = QStringLiteral("Grenzwerteüberschreitung");
        {
            QFile f(lng("1033"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(atStart);
        }
        CreateLanguageWindow(folder);
        SetLanguage(1033);
        {
            QFile f(lng("1033")); // the translator saves the file while the program runs
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(onDisk);
        }
        // The copy chosen at the start lacks the text: it is shown in German and added.
        QCOMPARE(Translate(german), german);
        // Translate alone leaves the file untouched. The merge happens in flush, which has to
        // report success here.
        QCOMPARE(fileBytes(lng("1033")), onDisk);
        QVERIFY(LanguageWindow()->manager().flush());

        // The language window's own captions, missing in every row's file, come after it as
        // a section of their own.
        const QByteArray after = fileBytes(lng("1033"));
        // Only the start of the file is compared with expected, because the window's own section
        // follows it.
        QCOMPARE(after.left(expected.size()), expected);
        // The section starts with CRLF, so a blank line separates it from the text before it.
        const QByteArray windowSection("\r\n[TZrTranslator]\r\nSPRACHAUSWAHL=Sprachauswahl\r\n");
        QCOMPARE(after.mid(expected.size(), windowSection.size()), windowSection);
        // Checked again after the flush: it now gives shownAfter, so the merged disk copy is the
        // one in use.
        QCOMPARE(Translate(german), shownAfter);
        // Counting hidden files as well catches a temporary file that the merge left beside the
        // .lng.
        QVERIFY(QDir(folder).entryList(QDir::Files | QDir::Hidden).size() == 1); // no temp left
    }

    // The acquisition thread translates its limit message; the file is written by the UI.
    void missingTextFromAnotherThread()
    {
        writeFile(lng("1033"), {"[Global]"});
        CreateLanguageWindow(folder);
        SetLanguage(1033);
        QString got;
        // Translate runs off the UI thread and returns the German text at once. The thread is
        // joined before the QTRY, so the file can only be written while QTRY runs the UI thread's
        // events.
        std::thread t([&got] { got = Translate(QStringLiteral("Grenzwerteüberschreitung")); });
        t.join();
        QCOMPARE(got, QStringLiteral("Grenzwerteüberschreitung"));
        QTRY_VERIFY(lngValue(lng("1033"), "Global", "GRENZWERTEUEBERSCHREITUNG").has_value());
    }

    // Texts added by another thread while the UI thread runs its events reach the file, each
    // once. The worker is joined only afterwards, so ThreadSanitizer sees the hand-over itself.
    void textsFromAnotherThreadWhileTheUiRuns()
    {
        writeFile(lng("1033"), {"[Global]"});
        // The manager is used on its own, without the language window. setLanguage takes the file
        // name stem and has to succeed with 1033.lng present.
        LangManager manager;
        manager.setLanguageFolder(folder);
        QVERIFY(manager.setLanguage(QStringLiteral("1033")));
        constexpr int Texts = 30;
        // The worker makes 30 writeValue calls, each adding TEXTi=Text i to Global.
        std::thread t([&manager] {
            for (int i = 0; i < Texts; ++i)
                manager.writeValue(QStringLiteral("Global"), QStringLiteral("TEXT%1").arg(i),
                                   QStringLiteral("Text %1").arg(i));
        });
        // The texts are merged in the order added: the last one there means all are.
        QTRY_VERIFY_WITH_TIMEOUT(lngValue(lng("1033"), "Global", "TEXT29").has_value(), 10000);
        t.join();
        const QByteArray bytes = fileBytes(lng("1033"));
        for (int i = 0; i < Texts; ++i) {
            const QByteArray n = QByteArray::number(i);
            // CRLF on both sides makes the match whole: without it, TEXT1 would also match inside
            // TEXT10 to TEXT19. A count of exactly one also catches duplicates.
            const QByteArray line = "\r\nTEXT" + n + "=Text " + n + "\r\n";
            QVERIFY2(bytes.count(line) == 1, line.constData());
        }
    }

    void sameWordsShareOneKey()
    {
        const QString a = QStringLiteral("Wählen Sie ein Messelement aus !");
        const QString b = QStringLiteral("WÄHLEN SIE EIN MESSELEMENT AUS!");
        // Both spellings map to one identifier: letter case, umlaut case and the blank before '!'
        // make no difference, so one file entry serves both.
        QCOMPARE(runtime::TextToIdentifier(a), runtime::TextToIdentifier(b));
        // The key is built by the same function the lookup uses, so the test does not depend on
        // its exact form.
        writeFile(lng("1033"), {"[Global]", runtime::TextToIdentifier(a) +
                                                QStringLiteral("=Select an element!")});
        CreateLanguageWindow(folder);
        SetLanguage(1033);
        QCOMPARE(Translate(a), QStringLiteral("Select an element!"));
        QCOMPARE(Translate(b), QStringLiteral("Select an element!"));
    }

    // Texts composed of pieces keep their blanks: the file cannot hold them at a value's ends.
    void piecesKeepTheirEdgeBlanks()
    {
        writeFile(lng("1033"), {"[Global]", "DIEDATEI=The file", "PFAD=Path"});
        CreateLanguageWindow(folder);
        SetLanguage(1033);
        // The key DIEDATEI has no trailing blank, but Translate puts it back on the translation:
        // "The file " + "a.crv" gives "The file a.crv".
        QCOMPARE(Translate(QStringLiteral("Die Datei ")) + QStringLiteral("a.crv"),
                 QStringLiteral("The file a.crv"));
        // A leading blank is kept the same way: " Pfad" gives " Path", while "Pfad" alone gives
        // "Path".
        QCOMPARE(Translate(QStringLiteral(" Pfad")), QStringLiteral(" Path"));
        QCOMPARE(Translate(QStringLiteral("Pfad")), QStringLiteral("Path"));
    }

    void gridShowsOneRowPerLanguageFile()
    {
        // Five .lng files give five rows and readme.txt gives none. The rows follow the order of
        // the file names, not the order in which the files were written.
        for (const char *n : {"1031", "1033", "native", "9999", "1049"})
            writeFile(lng(n), {"[Global]"});
        writeFile(folder + QStringLiteral("/readme.txt"), {"x"});
        CreateLanguageWindow(folder);
        QTableWidget *g = LanguageWindow()->Localesview;
        QCOMPARE(g->columnCount(), 6);
        QStringList headers;
        for (int c = 0; c < 6; ++c)
            headers << g->horizontalHeaderItem(c)->text();
        QCOMPARE(headers,
                 (QStringList{"Sprache(Land)", "LCID", "Lng", "Charset", "Währung", "Codepage"}));
        // Fixed pixel widths for the first and last columns.
        QCOMPARE(g->columnWidth(0), 95);
        QCOMPARE(g->columnWidth(5), 207);
        auto row = [g](int r) {
            QStringList cells;
            for (int c = 0; c < 6; ++c)
                cells << g->item(r, c)->text();
            return cells;
        };
        QCOMPARE(g->rowCount(), 5);
        QCOMPARE(row(0), (QStringList{"Deutsch (Deutschland)", "1031", "DEU", "0", "€", "1252"}));
        QCOMPARE(row(1).mid(1), (QStringList{"1033", "ENU", "0", "$", "1252"}));
        // The English language name is only checked to contain "English".
        QVERIFY(row(1)[0].contains(QLatin1String("English")));
        QCOMPARE(row(2).mid(1), (QStringList{"1049", "RUS", "204", "₽", "1251"}));
        // A file whose name matches no known locale still gets a row, with every cell empty.
        QCOMPARE(row(3), (QStringList{"", "", "", "", "", ""})); // 9999: no such locale
        // native.lng shows as Native with LCID 0; the other tests use 0 for it as well.
        QCOMPARE(row(4), (QStringList{"Native", "0", "", "", "", ""}));
    }

    void chooseLanguage_data()
    {
        QTest::addColumn<int>("pickLcid"); // -1: cancel
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("written");
        // Picking the current row, or cancelling, leaves the language at 1031. ChooseLanguage
        // returns false and the INI bytes stay as they were.
        QTest::newRow("current row") << 1031 << false << 1031 << false;
        QTest::newRow("cancel") << -1 << false << 1031 << false;
        // Another row, chosen with OK or by double click, switches the language. ChooseLanguage
        // returns true and the new LCID is stored under PROGRAMM/Language, with 0 for native.
        QTest::newRow("other row") << 1033 << false << 1033 << true;
        QTest::newRow("double click") << 1033 << true << 1033 << true;
        QTest::newRow("native") << 0 << false << 0 << true;
    }
    void chooseLanguage()
    {
        QFETCH(int, pickLcid);
        QFETCH(bool, doubleClick);
        QFETCH(int, expected);
        QFETCH(bool, written);
        for (const char *n : {"1031", "1033", "native"})
            writeFile(lng(n), {"[Global]"});
        // The INI starts with Language=1031, so a file that was not written can be compared byte
        // for byte.
        writeFile(ini, {"[PROGRAMM]", "Language=1031"});
        const QByteArray before = fileBytes(ini);
        CreateLanguageWindow(folder);
        SetLanguage(1031);
        // -2 is a value none of these rows select, so a missing preselection shows up.
        int preselected = -2;
        // whenOpen arms its timer before ChooseLanguage blocks, so the action runs inside the
        // modal loop.
        whenOpen([&](TZrTranslator *w) {
            preselected = w->selectedLcid();
            if (pickLcid < 0) {
                QTest::mouseClick(w->ESCBtn, Qt::LeftButton);
                return;
            }
            w->selectLcid(pickLcid);
            if (doubleClick) {
                const int r = w->Localesview->currentRow();
                // The double click is sent as the signal on column 0 of the selected row, not as a
                // mouse event.
                emit w->Localesview->cellDoubleClicked(r, 0);
            } else {
                QTest::mouseClick(w->OKBtn, Qt::LeftButton);
            }
        });
        QCOMPARE(ChooseLanguage(), written);
        QCOMPARE(preselected, 1031);
        QCOMPARE(CurrentLanguage(), expected);
        if (written) {
            // The INI is released before the read so that ParamReadInteger sees the file as
            // written. The default -7 would reveal a missing key.
            runtime::ReleaseProgramIni();
            QCOMPARE(runtime::ParamReadInteger("PROGRAMM", "Language", -7), expected);
        } else {
            QCOMPARE(fileBytes(ini), before);
        }
    }

    // Open windows follow a language change; texts the program set itself stay.
    void windowTextsFollowTheLanguage()
    {
        writeFile(lng("1031"), {"[Global]"});
        writeFile(lng("1033"), {"[Global]", "SPEICHERN=Save", "[TFoTest]", "MESSREIHE=Series",
                                "_UND_KENNLINIE=&Curve", "GRAFIKEINSTELLEN=Chart settings",
                                "TESTFENSTER=Test window", "STROM=Current", "HINWEIS=Hint"});
        CreateLanguageWindow(folder);
        SetLanguage(1031);

        QWidget w;
        // The object name is the section looked up for this window's texts. Keys not found there,
        // such as SPEICHERN, come from Global.
        w.setObjectName(QStringLiteral("TFoTest"));
        w.setWindowTitle(QStringLiteral("Testfenster"));
        auto *layout = new QVBoxLayout(&w);
        auto *fixed = new QLabel(QStringLiteral("Messreihe"), &w);
        fixed->setToolTip(QStringLiteral("Hinweis"));
        auto *value = new QLabel(&w);
        auto *kept = new QLabel(QStringLiteral("Messreihe"), &w);
        // KeepText marks a widget whose text is never switched, so kept stays Messreihe in
        // English.
        KeepText(kept);
        auto *button = new QPushButton(Translate(QStringLiteral("Speichern")), &w);
        auto *combo = new QComboBox(&w);
        // "42" has no entry and stays as it is.
        combo->addItems({QStringLiteral("Strom"), QStringLiteral("42")});
        // The '&' is spelled _UND_ in the key, and the translation brings its own accelerator:
        // "&Curve".
        auto *check = new QPushButton(QStringLiteral("&Kennlinie"), &w);
        QMenu *menu = new QMenu(&w);
        QAction *action = menu->addAction(QStringLiteral("Grafik einstellen"));
        for (QWidget *c :
             std::initializer_list<QWidget *>{fixed, value, kept, button, combo, check})
            layout->addWidget(c);
        w.show();
        // This text is set after show and has no entry. The switch leaves it alone, and it never
        // reaches either file.
        value->setText(QStringLiteral("0,123 mA")); // a value the program shows

        SetLanguage(1033);
        QCOMPARE(w.windowTitle(), QStringLiteral("Test window"));
        QCOMPARE(fixed->text(), QStringLiteral("Series"));
        QCOMPARE(fixed->toolTip(), QStringLiteral("Hint"));
        QCOMPARE(button->text(), QStringLiteral("Save"));
        QCOMPARE(combo->itemText(0), QStringLiteral("Current"));
        QCOMPARE(combo->itemText(1), QStringLiteral("42"));
        QCOMPARE(check->text(), QStringLiteral("&Curve"));
        QCOMPARE(action->text(), QStringLiteral("Chart settings"));
        QCOMPARE(value->text(), QStringLiteral("0,123 mA"));
        QCOMPARE(kept->text(), QStringLiteral("Messreihe"));

        // Switching back to 1031 gives the German originals again.
        SetLanguage(1031);
        QCOMPARE(fixed->text(), QStringLiteral("Messreihe"));
        QCOMPARE(button->text(), QStringLiteral("Speichern"));
        QCOMPARE(action->text(), QStringLiteral("Grafik einstellen"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Testfenster"));
        QCOMPARE(value->text(), QStringLiteral("0,123 mA"));
        LanguageWindow()->manager().flush();
        // German collects the window's texts in its own section; values never get there.
        QCOMPARE(lngValue(lng("1031"), "TFoTest", "MESSREIHE"),
                 std::optional<QString>("Messreihe"));
        // Neither the key a value would get nor the raw "0,123" appears in any file.
        QVERIFY(!lngValue(lng("1031"), "TFoTest", "0_KOMMA_123MA").has_value());
        QVERIFY(!fileBytes(lng("1031")).contains("0,123"));
        QVERIFY(!fileBytes(lng("1033")).contains("0,123"));
    }

    // A language without a file keeps the texts of the file in use.
    void languageWithoutFileKeepsTheFile()
    {
        writeFile(lng("1033"), {"[Global]", "FRAGE=Question"});
        CreateLanguageWindow(folder);
        SetLanguage(1033);
        // 1036 has no file: CurrentLanguage reports 1036, but the texts still come from 1033.lng.
        SetLanguage(1036);
        QCOMPARE(CurrentLanguage(), 1036);
        QCOMPARE(Translate(QStringLiteral("Frage")), QStringLiteral("Question"));
    }

    void charsetAndChartLanguage_data()
    {
        QTest::addColumn<int>("lcid");
        QTest::addColumn<int>("charset");
        QTest::addColumn<int>("chart");
        QTest::addColumn<int>("editor");
        QTest::addColumn<int>("stored"); // the chart editor's language setting: the primary id
        // stored is the LCID's low 10 bits: 2055 & 0x3FF = 7, 1054 & 0x3FF = 30, 9999 & 0x3FF =
        // 783. Where a language is not supported, chart and editor fall back to 7.
        QTest::newRow("German") << 1031 << 0 << 7 << 7 << 7;
        QTest::newRow("Swiss German: primary 7") << 2055 << 0 << 7 << 7 << 7;
        QTest::newRow("English") << 1033 << 0 << 9 << 9 << 9;
        QTest::newRow("Greek: chart only") << 1032 << 161 << 8 << 7 << 8;
        QTest::newRow("Russian") << 1049 << 204 << 25 << 25 << 25;
        QTest::newRow("Japanese") << 1041 << 128 << 17 << 17 << 17;
        QTest::newRow("Croatian: chart only") << 1050 << 238 << 26 << 7 << 26;
        QTest::newRow("Thai: neither") << 1054 << 222 << 7 << 7 << 30;
        QTest::newRow("unknown") << 9999 << 0 << 7 << 7 << 783;
        QTest::newRow("native") << 0 << 0 << 7 << 7 << 0;
    }
    void charsetAndChartLanguage()
    {
        QFETCH(int, lcid);
        QFETCH(int, charset);
        QFETCH(int, chart);
        QFETCH(int, editor);
        QFETCH(int, stored);
        // Checked first as plain functions, then after SetLanguage through CurrentCharset and the
        // stored setting.
        QCOMPARE(CharsetForLanguage(lcid), charset);
        const ChartLanguage c = ChartLanguageFor(lcid);
        QCOMPARE(c.chartTexts, chart);
        QCOMPARE(c.editorTexts, editor);
        CreateLanguageWindow(folder);
        SetLanguage(lcid);
        QCOMPARE(CurrentCharset(), charset);
        // The editor setting is read back through QSettings.
        QCOMPARE(QSettings(QStringLiteral("talvek"), QStringLiteral("vrt900-chart"))
                     .value(QStringLiteral("Editor/Language"))
                     .toInt(),
                 stored);
    }

    void shippedFilesInstalledButNeverReplaced()
    {
        writeFile(lng("1033"), {"[Global]", "FRAGE=Frage der Station"});
        // Only files missing from the folder are copied. 1033.lng exists and keeps the
        // translator's text, so only 1031.lng is listed.
        const QStringList copied = InstallShippedLanguageFiles(folder);
        QCOMPARE(copied, QStringList{QStringLiteral("1031.lng")});
        QCOMPARE(lngValue(lng("1033"), "Global", "FRAGE"),
                 std::optional<QString>("Frage der Station"));
        QVERIFY(QFile::exists(lng("1031")));
        QFile::remove(lng("1033"));
        // Once 1033.lng is removed, a second run copies exactly that file.
        QCOMPARE(InstallShippedLanguageFiles(folder), QStringList{QStringLiteral("1033.lng")});
        // The copied file has CRLF line ends.
        QVERIFY(fileBytes(lng("1033")).contains("\r\n"));
    }

    void hintStaysAsLongAsConfigured()
    {
        SetHintDuration(2500);
        QCOMPARE(HintDuration(), -1); // the platform's own
        // Unlike 2500, a 400 ms duration is applied as given.
        SetHintDuration(400);
        QWidget w;
        w.setObjectName(QStringLiteral("TFoHint"));
        w.resize(100, 50);
        w.setToolTip(QStringLiteral("Hinweis"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // A tooltip help event at (10,10) is sent straight to the widget. toolTipDuration is read
        // after it.
        QHelpEvent e(QEvent::ToolTip, QPoint(10, 10), w.mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(&w, &e);
        QCOMPARE(w.toolTipDuration(), 400);
        QTRY_VERIFY(QToolTip::isVisible());
        // Qt's own time for this text would be over ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 5000);
    }
};

// Creates the application object and runs the private slots in order.
QTEST_MAIN(TstLanguage)
#include "tst_language.moc"
