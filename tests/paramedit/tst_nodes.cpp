// Node texts from INI lines and back: the kind of each variable, the empty value, the catalogue
// mapping both ways, values that hold markup characters; and the catalogue file's INI routine
// (comments kept, quotes removed, every write on disk at once).
#include "paramedit/markup.h"
#include "paramedit/nodes.h"
#include "paramedit/profileini.h"
#include "support_editor.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace paramedit;
using namespace paramtest;

namespace
{

// Written afresh to defaults.ini before every test; the CRLF line endings, the leading comment,
// the quoted Strings, the extra Codepage key and KAT_MESS.Modus lacking a Values key are all
// checked byte for byte or by lookup below.
const QByteArray Catalogues = "; choice lists of the parameter editor\r\n"
                              "[KAT_PROGRAMM.Language]\r\n"
                              "Strings=\"Deutsch\",\"English\"\r\n"
                              "Values=1031,1033\r\n"
                              "Codepage=1252,437\r\n"
                              "\r\n"
                              "[KAT_Codepage]\r\n"
                              "Strings=Westeuropa,DOS\r\n"
                              "Values=1252,437\r\n"
                              "\r\n"
                              "[KAT_MESS.Modus]\r\n"
                              "Strings=Langsam,Schnell\r\n";

} // namespace

// QTest runs init before every test function, so each test starts from the unmodified Catalogues
// file; tmp lives as long as the test object, so all tests share one folder.
class TstNodes : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;
    QString catPath;
    // Opened on catPath in init; every lookup and write in these tests goes through this one
    // object.
    ProfileIni cat;

private slots:
    // Rewriting the file before each test keeps the writes of profileWritesKeepTheRest and the
    // overwrite in profileRefresh from leaking into later tests.
    void init()
    {
        catPath = tmp.filePath(QStringLiteral("defaults.ini"));
        writeAll(catPath, Catalogues);
        cat.open(catPath);
    }

    // Each row gives a section, one INI line and the exact node text expected; the row name says
    // which part of the line decides the kind, e.g. "Pfadnummer=12" must get the folder link
    // although 12 is an integer, so the folder test wins over the integer test.
    void nodeKinds_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        const QString dir = markup::DirLink, spin = markup::SpinLink, toggle = markup::ToggleLink,
                      edit = markup::EditLink;
        // Builds the expected text as key, link, value and closing tag, e.g. node("Anzahl", spin,
        // "10") gives "Anzahl" + SpinLink + "10</A>".
        auto node = [](const QString &k, const QString &link, const QString &v) {
            return k + link + v + QStringLiteral("</A>");
        };
        QTest::newRow("folder by key")
            << "PATH"
            << "Datapath=C:\\Daten" << node("Datapath", dir, "C:\\Daten");
        QTest::newRow("folder by value") << "X"
                                         << "Ablage=Messpfad" << node("Ablage", dir, "Messpfad");
        QTest::newRow("folder by DATABASE") << "X"
                                            << "db=database1" << node("db", dir, "database1");
        QTest::newRow("folder before integer") << "X"
                                               << "Pfadnummer=12" << node("Pfadnummer", dir, "12");
        QTest::newRow("integer") << "X"
                                 << "Anzahl=10" << node("Anzahl", spin, "10");
        QTest::newRow("signed integer") << "X"
                                        << "Offset=-5" << node("Offset", spin, "-5");
        QTest::newRow("float is plain") << "X"
                                        << "Faktor=1.5" << node("Faktor", edit, "1.5");
        QTest::newRow("ja") << "X"
                            << "Aktiv=ja" << node("Aktiv", toggle, "ja");
        QTest::newRow("FALSE") << "X"
                               << "Aktiv=FALSE" << node("Aktiv", toggle, "FALSE");
        QTest::newRow("plain") << "X"
                               << "Titel=Prüfung 1" << node("Titel", edit, "Prüfung 1");
        // An empty value is shown as "?" so the node still has something to click.
        QTest::newRow("empty value") << "X"
                                     << "Titel=" << node("Titel", edit, "?");
        // Only the value is trimmed: "Titel =  a b  " keeps the key "Titel " with its space and
        // shows "a b".
        QTest::newRow("value trimmed, key not") << "X"
                                                << "Titel =  a b  " << node("Titel ", edit, "a b");
        // The catalogue is looked up as KAT_PROGRAMM.Language; 1033 is the second entry of Values,
        // so the second string "English" is shown.
        QTest::newRow("catalogue, shown as choice")
            << "PROGRAMM"
            << "Language=1033" << node("Language", ListLink({"Deutsch", "English"}), "English");
        // "Programm" still finds KAT_PROGRAMM.Language because names match regardless of case;
        // 9999 is not in Values, so it is shown as it stands.
        QTest::newRow("catalogue, value outside")
            << "Programm"
            << "Language=9999" << node("Language", ListLink({"Deutsch", "English"}), "9999");
        // Without Values the stored text is compared with Strings regardless of case, and the
        // catalogue's own spelling "Schnell" is shown.
        QTest::newRow("catalogue without Values")
            << "MESS"
            << "Modus=schnell" << node("Modus", ListLink({"Langsam", "Schnell"}), "Schnell");
        // Lines without a key give no node; nodeKinds maps that to a null QString, which these
        // rows expect.
        QTest::newRow("no '='") << "X"
                                << "Kommentar" << QString();
        QTest::newRow("'=' first") << "X"
                                   << "=wert" << QString();
    }

    void nodeKinds()
    {
        QFETCH(QString, section);
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(VariableNodeFor(section, line, cat).value_or(QString()), expected);
    }

    // Pins the exact markup, since the tree and the parser both depend on these strings character
    // for character.
    void exactLiterals()
    {
        QCOMPARE(SectionNodeText(QStringLiteral("PATH")),
                 QStringLiteral("<p bgcolor=\"claqua\" bgcolorto=\"clblue\"><IMG src=\"idx:1\" "
                                "align=\"top\">PATH</p>"));
        // The choices travel in the props attribute, joined by "|".
        QCOMPARE(ListLink({QStringLiteral("A"), QStringLiteral("B")}),
                 QStringLiteral("  : <a href=\"List\" class=\"List\" props=\"A|B\">"));
        // ToFreeText swaps a list or toggle link for the Edit link and keeps key and value.
        QCOMPARE(ToFreeText(VariableNodeText("K", ListLink({"A", "B"}), "A")),
                 QStringLiteral("K  : <a href=\"Edit\" class=\"Edit\">A</A>"));
        QCOMPARE(ToFreeText(VariableNodeText("K", markup::ToggleLink, "ja")),
                 QStringLiteral("K  : <a href=\"Edit\" class=\"Edit\">ja</A>"));
        // A "|" inside a choice is not a separator.
        QCOMPARE(ParseNode(VariableNodeText("K", ListLink({"a|b", "c"}), "c")).choices,
                 QStringList({"a|b", "c"}));
    }

    // Line -> node -> line for each kind, the section name taken from the section node.
    void lineRoundTrip_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("back");
        QTest::newRow("plain") << "X"
                               << "Titel=Prüfung 1"
                               << "Titel=Prüfung 1";
        QTest::newRow("empty") << "X"
                               << "Titel="
                               << "Titel=";
        QTest::newRow("folder") << "PATH"
                                << "Datapath=C:\\Daten"
                                << "Datapath=C:\\Daten";
        QTest::newRow("catalogue maps back") << "PROGRAMM"
                                             << "Language=1033"
                                             << "Language=1033";
        QTest::newRow("catalogue, value outside") << "PROGRAMM"
                                                  << "Language=7"
                                                  << "Language=7";
        // Values holding "<", "&" and ">" must come back unchanged, so the node text has to escape
        // them and LineForNode has to undo that.
        QTest::newRow("markup characters") << "X"
                                           << "Formel=a<b && c>d"
                                           << "Formel=a<b && c>d";
        // Text that already looks like entities must stay literal and not be decoded on the way
        // back.
        QTest::newRow("entity text") << "X"
                                     << "T=&lt;x&gt; &quot;"
                                     << "T=&lt;x&gt; &quot;";
        QTest::newRow("quotes") << "X"
                                << "T=\"a\" b"
                                << "T=\"a\" b";
        QTest::newRow("key with markup") << "X<1>"
                                         << "K<2>=v"
                                         << "K<2>=v";
    }

    // current is an in/out parameter: the section node sets it, and the following variable node is
    // resolved against it.
    void lineRoundTrip()
    {
        QFETCH(QString, section);
        QFETCH(QString, line);
        QFETCH(QString, back);
        // Starts empty; only the section node passed to LineForNode fills it in.
        QString current;
        QCOMPARE(LineForNode(SectionNodeText(section), current, cat).value_or(QString()),
                 u'[' + section + u']');
        QCOMPARE(current, section);
        const std::optional<QString> node = VariableNodeFor(section, line, cat);
        QVERIFY(node);
        QCOMPARE(LineForNode(*node, current, cat).value_or(QString()), back);
    }

    // The operator picks the first language: the file gets the first stored value.
    void catalogueChoiceMapsBack()
    {
        const QString node =
            *VariableNodeFor(QStringLiteral("PROGRAMM"), QStringLiteral("Language=1033"), cat);
        const ParsedNode parsed = ParseNode(node);
        QCOMPARE(parsed.kind, LinkKind::List);
        QCOMPARE(parsed.choices, QStringList({"Deutsch", "English"}));
        QString section = QStringLiteral("PROGRAMM");
        // "deutsch" matches the first string "Deutsch" regardless of case, so the first Values
        // entry 1031 is written.
        QCOMPARE(*LineForNode(ReplaceNodeValue(node, QStringLiteral("deutsch")), section, cat),
                 QStringLiteral("Language=1031"));
        // As free text the shown text itself is written.
        QCOMPARE(*LineForNode(ToFreeText(node), section, cat), QStringLiteral("Language=English"));
        // A dependent value still showing its choice writes its stored form.
        const QString dep = ReplaceNodeValue(ToFreeText(node), QStringLiteral("Westeuropa"));
        // The shown text "Westeuropa" equals the dependent value's shown form, so its stored form
        // 1252 is written; in the next call the text "x" does not match, so "x" itself is written.
        QCOMPARE(*LineForNode(dep, section, cat, DependentValue{"Westeuropa", "1252"}),
                 QStringLiteral("Language=1252"));
        QCOMPARE(*LineForNode(ReplaceNodeValue(dep, "x"), section, cat,
                              DependentValue{"Westeuropa", "1252"}),
                 QStringLiteral("Language=x"));
    }

    // One name for the drop-down, the write-back and the menu: section, ".", key.
    void catalogueNames()
    {
        // The key keeps its own dots: MESS and Mess.Modus give KAT_MESS.Mess.Modus.
        QCOMPARE(
            NodeCatalogueName(QStringLiteral("MESS"), QStringLiteral("Mess.Modus")).value_or("-"),
            QStringLiteral("KAT_MESS.Mess.Modus"));
        QCOMPARE(
            NodeCatalogueName(QStringLiteral("PROGRAMM"), QStringLiteral("Language")).value_or("-"),
            QStringLiteral("KAT_PROGRAMM.Language"));
        // An empty section still yields a name, with nothing between "KAT_" and ".".
        QCOMPARE(NodeCatalogueName(QString(), QStringLiteral("Modus")).value_or("-"),
                 QStringLiteral("KAT_.Modus"));
        // A name of blanks only yields no catalogue name.
        QVERIFY(!CatalogueName(QStringLiteral("  ")));
    }

    void profileReads()
    {
        // Quotes around a whole value go; names match without regard to case.
        QCOMPARE(cat.readString("kat_programm.language", "STRINGS"),
                 QStringLiteral("Deutsch\",\"English"));
        // CatalogueList splits at the commas and drops the quotes around each entry.
        QCOMPARE(CatalogueList(cat, "KAT_PROGRAMM.Language", "Strings"),
                 QStringList({"Deutsch", "English"}));
        // Keys come back in file order, not sorted.
        QCOMPARE(cat.keys("KAT_PROGRAMM.Language"), QStringList({"Strings", "Values", "Codepage"}));
        // A missing key gives an empty optional, not an empty string.
        QVERIFY(!cat.value("KAT_MESS.Modus", "Values"));
        QVERIFY(!cat.sectionExists("KAT_Nichts"));
    }

    // An existing key is replaced in place, a new key goes after the last key of its section, and
    // a new section is appended after a blank line; the comment line stays.
    void profileWritesKeepTheRest()
    {
        QVERIFY(cat.writeString("KAT_Codepage", "Strings", "West,DOS"));
        QVERIFY(cat.writeString("KAT_MESS.Modus", "Values", "0,1"));
        // An empty value is still written as "Strings=".
        QVERIFY(cat.writeString("KAT_Neu", "Strings", ""));
        QByteArray expected = Catalogues;
        expected.replace("Strings=Westeuropa,DOS", "Strings=West,DOS");
        expected.replace("Strings=Langsam,Schnell\r\n",
                         "Strings=Langsam,Schnell\r\nValues=0,1\r\n");
        expected += "\r\n[KAT_Neu]\r\nStrings=\r\n";
        // No flush or close is called, so each write must already be on disk.
        QCOMPARE(readAll(catPath), expected);

        // The lower-case name finds KAT_Codepage; its header, keys and following blank line all
        // go.
        QVERIFY(cat.eraseSection("kat_codepage"));
        expected.replace("[KAT_Codepage]\r\nStrings=West,DOS\r\nValues=1252,437\r\n\r\n", "");
        QCOMPARE(readAll(catPath), expected);
        QVERIFY(readAll(catPath).startsWith("; choice lists"));
    }

    // A change made to the file by someone else is seen at the next refresh.
    void profileRefresh()
    {
        // Changes the file behind cat's back; only the refresh below makes cat see the new
        // content.
        writeAll(catPath, "[KAT_X]\r\nStrings=a,b,c\r\n");
        cat.refresh();
        QVERIFY(!cat.sectionExists("KAT_Codepage"));
        QCOMPARE(CatalogueList(cat, "KAT_X", "Strings").size(), 3);
    }

    void profileWritesIntoMissingFolder()
    {
        // The Defaults folder does not exist yet.
        ProfileIni fresh(tmp.filePath(QStringLiteral("Defaults/defaults.ini")));
        QVERIFY(!fresh.sectionExists("KAT_A"));
        // The write has to create the folder as well as the file.
        QVERIFY(fresh.writeString("KAT_A", "Strings", "x"));
        // A new file starts directly with its section, with no blank line before it.
        QCOMPARE(readAll(fresh.path()), QByteArray("[KAT_A]\r\nStrings=x\r\n"));
    }
};

// No widgets are used here, so no GUI application is needed.
QTEST_GUILESS_MAIN(TstNodes)
#include "tst_nodes.moc"
