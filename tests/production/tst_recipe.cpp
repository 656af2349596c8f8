// Recipe files: which part numbers may name one (never a file outside the recipe folder),
// what a file holds and what makes it no recipe, the checksum following every byte, and a
// recipe written and read back unchanged.
#include "production/recipe.h"
#include "runtime/codec1252.h"

#include <QTest>

using production::Recipe;

class TstRecipe : public QObject
{
    Q_OBJECT
private slots:
    void partNumber_data();
    void partNumber();
    void parse_data();
    void parse();
    void checksumFollowsBytes();
    void writtenAndReadBack();
};

void TstRecipe::partNumber_data()
{
    // taken means PartNumberRefusal returned an empty text and RecipeFile built a path.
    QTest::addColumn<QString>("partNumber");
    QTest::addColumn<bool>("taken");
    QTest::newRow("plain") << QStringLiteral("4711-A") << true;
    // An umlaut, a blank, a dot, a plus and a hash are all allowed inside a part number.
    QTest::newRow("umlaut, blank, dot, plus, hash") << QStringLiteral("Größe 3.5+#2") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("slash") << QStringLiteral("a/b") << false;
    QTest::newRow("backslash") << QStringLiteral("a\\b") << false;
    QTest::newRow("parent") << QStringLiteral("..") << false;
    // ".." is refused anywhere in the number, not only as the whole of it.
    QTest::newRow("parent inside") << QStringLiteral("a..b") << false;
    // A leading dot, a trailing dot and a leading blank are each refused.
    QTest::newRow("hidden file") << QStringLiteral(".ini") << false;
    QTest::newRow("trailing dot") << QStringLiteral("4711.") << false;
    QTest::newRow("leading blank") << QStringLiteral(" 4711") << false;
    // A number carrying CR LF and a key=value text is refused, so it cannot add lines to anything
    // built from it.
    QTest::newRow("line break") << QStringLiteral("4711\r\nName=x") << false;
    QTest::newRow("tab") << QStringLiteral("47\t11") << false;
    QTest::newRow("NUL") << QStringLiteral("47") + QChar(0) + QStringLiteral("11") << false;
    // Characters outside Windows-1252, such as Cyrillic or CJK, are refused.
    QTest::newRow("outside cp1252") << QStringLiteral("Деталь") << false;
    QTest::newRow("CJK") << QStringLiteral("部品1") << false;
    QTest::newRow("section brackets") << QStringLiteral("[Rezept]") << false;
    QTest::newRow("colon, star, quote") << QStringLiteral("a:b*c\"") << false;
    QTest::newRow("64 characters") << QString(64, u'x') << true;
    // The limit is 64 characters inclusive.
    QTest::newRow("65 characters") << QString(65, u'x') << false;
}

void TstRecipe::partNumber()
{
    QFETCH(QString, partNumber);
    QFETCH(bool, taken);
    const QString refusal = production::PartNumberRefusal(partNumber);
    QCOMPARE(refusal.isEmpty(), taken);
    // RecipeFile builds <base>/Rezepte/<number>.ini for an accepted number and returns an empty
    // text for a refused one.
    const QString file = production::RecipeFile(QStringLiteral("/station"), partNumber);
    if (taken)
        QCOMPARE(file, QStringLiteral("/station/Rezepte/") + partNumber + QStringLiteral(".ini"));
    else
        QVERIFY(file.isEmpty());
}

void TstRecipe::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("problem"); // empty: a recipe
    // Name and Version in [Rezept] are required, and every row except the refused heads builds on
    // this text.
    const QString head = QStringLiteral("[Rezept]\r\nName=Diode 4711\r\nVersion=3\r\n");
    QTest::newRow("head only") << head << QString();
    QTest::newRow("every setting")
        << head + QStringLiteral("[Einstellungen]\r\nSpannungsbereich=2 kV\r\nStrombereich=1 "
                                 "mA\r\nMessrate=1 aus 2\r\nMesselement=1 +\r\nSpannungslimit="
                                 "800\r\nStromlimit=500\r\nKompensation=1\r\nReferenzdatei="
                                 "ref.crv\r\n[Kennwerte]\r\nUBeiIrefMin=780\r\n[Sortierung]\r\n"
                                 "Klasse2=UBeiIref 780 820\r\n")
        << QString();
    // Line ends of LF alone are read as well as CR LF.
    QTest::newRow("LF only") << QString(head).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                             << QString();
    QTest::newRow("no name") << QStringLiteral("[Rezept]\r\nVersion=3\r\n")
                             << QStringLiteral("Rezept: Name oder Version fehlt im Abschnitt "
                                               "[Rezept]");
    QTest::newRow("no version") << QStringLiteral("[Rezept]\r\nName=x\r\n")
                                << QStringLiteral("Rezept: Name oder Version fehlt im Abschnitt "
                                                  "[Rezept]");
    // An empty file gets the same reason as a missing name or version.
    QTest::newRow("empty file") << QString()
                                << QStringLiteral("Rezept: Name oder Version fehlt im Abschnitt "
                                                  "[Rezept]");
    // Limits must be numbers of at least 0: "80%" and "-5" are refused, each quoted in the reason.
    QTest::newRow("limit not a number")
        << head + QStringLiteral("[Einstellungen]\r\nSpannungslimit=80%\r\n")
        << QStringLiteral("Rezept: Spannungslimit=80% ist keine Zahl ab 0");
    QTest::newRow("negative limit") << head + QStringLiteral("[Einstellungen]\r\nStromlimit=-5\r\n")
                                    << QStringLiteral("Rezept: Stromlimit=-5 ist keine Zahl ab 0");
    // Kompensation accepts only 0 or 1, not words.
    QTest::newRow("compensation word")
        << head + QStringLiteral("[Einstellungen]\r\nKompensation=ja\r\n")
        << QStringLiteral("Rezept: Kompensation=ja ist weder 0 noch 1");
}

void TstRecipe::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, problem);
    QString why;
    const std::optional<Recipe> r =
        production::ParseRecipe(QStringLiteral("4711"), runtime::toCp1252(text), &why);
    // why is compared on every row, so a successful parse must leave it empty.
    QCOMPARE(why, problem);
    QCOMPARE(r.has_value(), problem.isEmpty());
    if (!r) return;
    QCOMPARE(r->name, QStringLiteral("Diode 4711"));
    QCOMPARE(r->version, QStringLiteral("3"));
    // Any row except "every setting" must leave the unset settings empty or disengaged.
    if (QByteArray(QTest::currentDataTag()) != "every setting") {
        QVERIFY(r->voltageRange.isEmpty());
        QVERIFY(!r->voltageLimit && !r->compensation);
        return;
    }
    QCOMPARE(r->voltageRange, QStringLiteral("2 kV"));
    QCOMPARE(r->currentRange, QStringLiteral("1 mA"));
    QCOMPARE(r->rate, QStringLiteral("1 aus 2"));
    QCOMPARE(r->element, QStringLiteral("1 +"));
    QCOMPARE(r->voltageLimit, std::optional<int>(800));
    QCOMPARE(r->currentLimit, std::optional<int>(500));
    QCOMPARE(r->compensation, std::optional<bool>(true));
    QCOMPARE(r->referenceFile, QStringLiteral("ref.crv"));
    QCOMPARE(r->figures.size(), 1);
    QCOMPARE(r->figures[0].second, QStringLiteral("780"));
    // Four class slots are always returned: Klasse2 fills index 1 and the others stay empty.
    QCOMPARE(r->sortingClasses, (QStringList{{}, QStringLiteral("UBeiIref 780 820"), {}, {}}));
}

void TstRecipe::checksumFollowsBytes()
{
    const QByteArray a = "[Rezept]\r\nName=x\r\nVersion=1\r\n";
    QByteArray b = a;
    // a ends in "1\r\n", so size - 3 is the version digit.
    b[b.size() - 3] = '2'; // one digit of the version
    QByteArray c = a;
    // This changes only the line ends and leaves the meaning unchanged, yet the checksum must
    // still differ, so it is taken over the raw bytes.
    c.replace("\r\n", "\n"); // the same text, other line ends
    QString why;
    const QString sa = production::ParseRecipe(QStringLiteral("x"), a, &why)->checksum;
    // The checksum is 16 characters long and equals RecipeChecksum of the same bytes.
    QCOMPARE(sa.size(), 16);
    QCOMPARE(sa, production::RecipeChecksum(a));
    QVERIFY(sa != production::ParseRecipe(QStringLiteral("x"), b, &why)->checksum);
    QVERIFY(sa != production::ParseRecipe(QStringLiteral("x"), c, &why)->checksum);
    // SHA-256 of the empty input, as every implementation gives it.
    QCOMPARE(production::RecipeChecksum({}), QStringLiteral("e3b0c44298fc1c14"));
}

void TstRecipe::writtenAndReadBack()
{
    Recipe r;
    r.name = QStringLiteral("Größe µ");
    // Version is kept as free text, not as a number.
    r.version = QStringLiteral("2026-12");
    r.voltageRange = QStringLiteral("5 kV");
    r.rate = QStringLiteral("Single");
    // currentLimit is set and voltageLimit left unset; the check at 573 shows that an unset limit
    // stays unset after the round trip.
    r.currentLimit = 250;
    r.compensation = false;
    r.figures = {{QStringLiteral("UBeiIrefMax"), QStringLiteral("820")}};
    r.sortingClasses = {QStringLiteral("UBeiIref 700 800"), {}, {}, {}};
    QString why;
    const std::optional<QByteArray> bytes = production::RecipeBytes(r, &why);
    QVERIFY2(bytes, qPrintable(why));
    // RecipeBytes writes CR LF line ends and stores the name as Windows-1252, one byte per
    // character, as the expected bytes show.
    QVERIFY(bytes->contains("\r\n"));
    QVERIFY(bytes->contains("Name=Gr\xf6\xdf"
                            "e \xb5"));
    const std::optional<Recipe> back = production::ParseRecipe(QStringLiteral("x"), *bytes, &why);
    QVERIFY2(back, qPrintable(why));
    QCOMPARE(back->name, r.name);
    QCOMPARE(back->version, r.version);
    QCOMPARE(back->voltageRange, r.voltageRange);
    QCOMPARE(back->rate, r.rate);
    QCOMPARE(back->currentLimit, r.currentLimit);
    QVERIFY(!back->voltageLimit);
    QCOMPARE(back->compensation, r.compensation);
    QCOMPARE(back->figures, r.figures);
    QCOMPARE(back->sortingClasses, r.sortingClasses);
    // A name the file cannot hold is refused, not altered.
    r.name = QStringLiteral("Деталь");
    // RecipeBytes returns no bytes and gives a reason rather than substituting characters.
    QVERIFY(!production::RecipeBytes(r, &why));
    QCOMPARE(why,
             QStringLiteral("Rezept: Name enthält ein Zeichen, das die Datei nicht halten kann"));
    // A name with a line break is refused too, so it cannot add a Version line to the file.
    r.name = QStringLiteral("a\r\nVersion=9");
    QVERIFY(!production::RecipeBytes(r, &why));
}

QTEST_APPLESS_MAIN(TstRecipe)
#include "tst_recipe.moc"
