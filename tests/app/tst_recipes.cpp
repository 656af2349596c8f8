// Recipes on the station: choosing one sends the unit its ranges, rate and element the way the
// panel's knobs do (and nothing when the unit has them already); a recipe that cannot be read
// or applied sends nothing, is named, and blocks the start until one can; a file changed after
// its choice blocks too, and chosen again gives the new checksum; only a user in the engineer
// group may save one (children run as the users scripts/test makes).
#include "app/elementidentity.h"
#include "app/recipes.h"
#include "settings/figuresettings.h"
#include "support_paramfixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <unistd.h>

using namespace paramtest;

namespace
{
// The recipe file is Rezepte/4711-A.ini inside the station folder.
const QString Part = QStringLiteral("4711-A");

// The first 16 hex characters of the SHA-256 of the file bytes, the form recipeChecksum is
// compared with.
QString sha16(const QByteArray &bytes)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16));
}
} // namespace

class TstRecipes : public QObject, ParamFixture
{
    Q_OBJECT

    std::unique_ptr<app::ElementIdentity> identity;
    // A new service is built for every test. Its lambda reads params on each call, so it always
    // sees the fixture's current parameters.
    std::unique_ptr<app::RecipeService> service;

    QString recipeFile() const
    {
        return dir->filePath(QStringLiteral("Rezepte/") + Part + QStringLiteral(".ini"));
    }
    // Writes a CP1252 file with CRLF line ends: a [Rezept] section with Name and Version, then
    // [Einstellungen] with the given lines. An entry such as "[Kennwerte]" opens a further
    // section. The bytes are returned so the checksum can be checked.
    QByteArray writeRecipe(const QStringList &settings, const QString &version = "3")
    {
        QDir().mkpath(dir->filePath(QStringLiteral("Rezepte")));
        const QByteArray bytes =
            runtime::toCp1252(QStringLiteral("[Rezept]\r\nName=Diode 4711\r\nVersion=") + version +
                              QStringLiteral("\r\n[Einstellungen]\r\n") +
                              settings.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        QFile f(recipeFile());
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
        return bytes;
    }

private slots:
    void init()
    {
        setUp();
        loadWith();
        identity = std::make_unique<app::ElementIdentity>(nullptr);
        service = std::make_unique<app::RecipeService>(
            dir->path(), [this] { return params.get(); }, nullptr, identity.get(), nullptr);
    }
    void cleanup()
    {
        // The service is reset before identity because the service was given identity.get().
        service.reset();
        identity.reset();
        tearDown();
    }
    void applySendsRangesAndRate_data();
    void applySendsRangesAndRate();
    void notApplicable_data();
    void notApplicable();
    void changedFileBlocksStart();
    void figuresApplied();
    void onlyEngineersSave_data();
    void onlyEngineersSave();
};

void TstRecipes::applySendsRangesAndRate_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QStringList>("commands"); // at the unit, in order
    QTest::addColumn<int>("voltageLimit");
    // The station starts on the first item of each default list, limits at 80.
    QTest::newRow("ranges, rate, element")
        << QStringList{QStringLiteral("Spannungsbereich=5 kV"),
                       QStringLiteral("Strombereich=10 mA"), QStringLiteral("Messrate=1 aus 3"),
                       QStringLiteral("Messelement=1 -")}
        << QStringList{QStringLiteral("VR4"), QStringLiteral("IR9"), QStringLiteral("RR2"),
                       QStringLiteral("BR2")}
        << 80;
    QTest::newRow("rate only") << QStringList{QStringLiteral("Messrate=Single")}
                               << QStringList{QStringLiteral("RR10")} << 80;
    // Values the unit already has lead to no command.
    QTest::newRow("already set: nothing to send")
        << QStringList{QStringLiteral("Spannungsbereich=200 V"),
                       QStringLiteral("Strombereich=10 µA")}
        << QStringList{} << 80;
    // A limit only sets the knob's value and sends no command.
    QTest::newRow("limit: the knob's value, no command")
        << QStringList{QStringLiteral("Spannungslimit=55")} << QStringList{} << 55;
}

void TstRecipes::applySendsRangesAndRate()
{
    QFETCH(QStringList, settings);
    QFETCH(int, voltageLimit);
    const QByteArray bytes = writeRecipe(settings);
    // The knob selections are saved so the test can show that applying a recipe does not move
    // them.
    const qint32 a = params->AAktiv, b = params->BAktiv, c = params->CAktiv;
    // An empty string means the recipe was chosen and applied. Any other text names the problem.
    QCOMPARE(service->selectRecipe(Part), QString());
    QTEST(sentCommands, "commands");
    QCOMPARE(params->PotiSpannungslimit.Value, voltageLimit);
    QCOMPARE(service->startProblem(), QString());
    // The knobs still move what the operator had chosen.
    QCOMPARE(params->AAktiv, a);
    QCOMPARE(params->BAktiv, b);
    QCOMPARE(params->CAktiv, c);
    // The element identity records the part, name, version and checksum of exactly the bytes
    // written.
    const production::ElementContext ctx = identity->current();
    QCOMPARE(ctx.partNumber, Part);
    QCOMPARE(ctx.recipeName, QStringLiteral("Diode 4711"));
    QCOMPARE(ctx.recipeVersion, QStringLiteral("3"));
    QCOMPARE(ctx.recipeChecksum, sha16(bytes));
}

void TstRecipes::notApplicable_data()
{
    QTest::addColumn<QString>("kind");
    // The expected message is "Rezept nicht anwendbar: ", the file path, "<BR>" and then this
    // reason.
    QTest::addColumn<QString>("reason"); // after the file's name
    QTest::newRow("missing") << QStringLiteral("missing") << QStringLiteral("nicht gefunden");
    QTest::newRow("a folder") << QStringLiteral("folder") << QStringLiteral("keine Datei");
    QTest::newRow("no version") << QStringLiteral("noversion")
                                << QStringLiteral(
                                       "Rezept: Name oder Version fehlt im Abschnitt [Rezept]");
    QTest::newRow("range not at this station")
        << QStringLiteral("range")
        << QStringLiteral("Rezept: Spannungsbereich \"3 kV\" gibt es an dieser Station nicht");
    QTest::newRow("unknown figure key")
        << QStringLiteral("figure") << QStringLiteral("Rezept: unbekannter Kennwert UBeiIrefMitte");
    QTest::newRow("limit beyond the knob")
        << QStringLiteral("limit")
        << QStringLiteral("Rezept: Stromlimit=5000 liegt außerhalb von 0 … 100");
}

void TstRecipes::notApplicable()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // A directory sits where the recipe file should be.
    if (kind == QStringLiteral("folder")) QVERIFY(QDir().mkpath(recipeFile()));
    if (kind == QStringLiteral("noversion")) {
        QDir().mkpath(dir->filePath(QStringLiteral("Rezepte")));
        QFile f(recipeFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Written by hand because writeRecipe always adds a Version.
        f.write("[Rezept]\r\nName=x\r\n[Einstellungen]\r\nSpannungsbereich=5 kV\r\n");
    }
    // Each broken recipe also holds a valid Messrate, and the check below shows that even that
    // line is not sent.
    if (kind == QStringLiteral("range"))
        writeRecipe({QStringLiteral("Messrate=1 aus 2"), QStringLiteral("Spannungsbereich=3 kV")});
    if (kind == QStringLiteral("figure"))
        writeRecipe({QStringLiteral("Messrate=1 aus 2"), QStringLiteral("[Kennwerte]"),
                     QStringLiteral("UBeiIrefMitte=800")});
    if (kind == QStringLiteral("limit"))
        writeRecipe({QStringLiteral("Messrate=1 aus 2"), QStringLiteral("Stromlimit=5000")});
    const QString expected =
        QStringLiteral("Rezept nicht anwendbar: ") + recipeFile() + QStringLiteral("<BR>") + reason;
    QCOMPARE(service->selectRecipe(Part), expected);
    QCOMPARE(sentCommands, QStringList{}); // nothing of it applied, not even the rate
    // The start stays blocked with the same message as long as no recipe could be taken.
    QCOMPARE(service->startProblem(), expected);
    QCOMPARE(identity->current().partNumber, Part);
    QCOMPARE(identity->current().recipeChecksum, QString());
    // A recipe that can be taken lifts the block.
    QDir(recipeFile()).removeRecursively();
    QFile::remove(recipeFile());
    writeRecipe({QStringLiteral("Messrate=1 aus 2")});
    QCOMPARE(service->selectRecipe(Part), QString());
    // Only the rate of the new recipe is sent.
    QCOMPARE(sentCommands, QStringList{QStringLiteral("RR1")});
    QCOMPARE(service->startProblem(), QString());
}

void TstRecipes::changedFileBlocksStart()
{
    const QByteArray first = writeRecipe({QStringLiteral("Messrate=1 aus 2")});
    QCOMPARE(service->selectRecipe(Part), QString());
    QCOMPARE(identity->current().recipeChecksum, sha16(first));
    // The file is rewritten with version 4 after it was chosen, which changes its bytes without
    // choosing it again.
    const QByteArray second = writeRecipe({QStringLiteral("Messrate=1 aus 2")}, "4");
    QCOMPARE(service->startProblem(),
             QStringLiteral("Rezeptdatei seit der Auswahl geändert, bitte das Rezept neu "
                            "wählen: ") +
                 recipeFile());
    // Choosing it again lifts the block and takes the new version and checksum.
    QCOMPARE(service->selectRecipe(Part), QString());
    QCOMPARE(service->startProblem(), QString());
    QCOMPARE(identity->current().recipeVersion, QStringLiteral("4"));
    QCOMPARE(identity->current().recipeChecksum, sha16(second));
    // This ensures the checksum check above compares two different files.
    QVERIFY(sha16(first) != sha16(second));
}

// The figure limits of the recipe become the station's (record and INI); one that cannot be
// read changes none of them.
void TstRecipes::figuresApplied()
{
    // The figure settings are loaded first, so the values read below can only come from the
    // recipe.
    settings::LoadFigureSettings();
    // The lower-case key ubeiirefmax is still taken as the maximum, as the second limit text
    // shows.
    writeRecipe({QStringLiteral("[Kennwerte]"), QStringLiteral("UBeiIrefMin=780"),
                 QStringLiteral("ubeiirefmax=820")});
    QCOMPARE(service->selectRecipe(Part), QString());
    QCOMPARE(settings::figureSettings().limitTexts[0], QStringLiteral("780"));
    QCOMPARE(settings::figureSettings().limitTexts[1], QStringLiteral("820"));
    // The limit is also written to the Kennwerte section of the station INI.
    QCOMPARE(runtime::ParamReadString(QStringLiteral("Kennwerte"), QStringLiteral("UBeiIrefMin"),
                                      QString()),
             QStringLiteral("780"));
    // UBeiIrefMax=viel makes the whole recipe fail. The valid 700 is not taken, and the Messrate
    // is not sent.
    writeRecipe({QStringLiteral("Messrate=1 aus 2"), QStringLiteral("[Kennwerte]"),
                 QStringLiteral("UBeiIrefMin=700"), QStringLiteral("UBeiIrefMax=viel")});
    QVERIFY(!service->selectRecipe(Part).isEmpty());
    QCOMPARE(settings::figureSettings().limitTexts[0], QStringLiteral("780"));
    QCOMPARE(sentCommands, QStringList{});
}

void TstRecipes::onlyEngineersSave_data()
{
    // Each row names an environment variable that holds the user's name.
    QTest::addColumn<QString>("userVariable");
    QTest::addColumn<bool>("saved");
    QTest::newRow("engineer") << QStringLiteral("VRT_ENGINEER") << true;
    QTest::newRow("operator outside the group") << QStringLiteral("VRT_RT_OPERATOR") << false;
}

void TstRecipes::onlyEngineersSave()
{
    QFETCH(QString, userVariable);
    QFETCH(bool, saved);
    const QString user = qEnvironmentVariable(qPrintable(userVariable));
    // runuser can switch users only when it runs as root.
    if (geteuid() != 0) QSKIP("needs root to run the children as the test users");
    if (user.isEmpty())
        QSKIP(qPrintable(userVariable + QStringLiteral(" not set (scripts/test sets it)")));
    // A station folder the child may write to.
    QFile::setPermissions(dir->path(), QFile::Permissions(0x7777));
    QFile::setPermissions(iniPath(), QFile::Permissions(0x6666));
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The test runs its own binary as the given user with --save-recipe and the station folder.
    // main sends that call to saveAsChild.
    child.start(QStringLiteral("runuser"), {QStringLiteral("-u"), user, QStringLiteral("--"),
                                            QCoreApplication::applicationFilePath(),
                                            QStringLiteral("--save-recipe"), dir->path()});
    QVERIFY(child.waitForFinished(30000));
    const QString out = QString::fromUtf8(child.readAll()).trimmed();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, qPrintable(out));
    // The child exits only with 0 or 1, so any other code means it failed some other way.
    QVERIFY2(child.exitCode() == 0 || child.exitCode() == 1, qPrintable(out));
    QCOMPARE(child.exitCode() == 0, saved);
    QCOMPARE(QFileInfo::exists(recipeFile()), saved);
    // Since stdout and stderr are merged, the refusal is checked at the end of all the child's
    // output.
    if (!saved)
        QVERIFY2(out.endsWith(QStringLiteral(
                     "Rezepte ändern dürfen nur Mitglieder der Gruppe vrt900-engineer")),
                 qPrintable(out));
}

// The child: saves the station's current settings as recipe 4711-A; exit 0 when saved, 1 with
// the refusal on stdout.
static int saveAsChild(const QString &folder)
{
    // The child uses the station INI in the given folder, loads the parameters from it and saves
    // them as the recipe of Part.
    runtime::SetProgramIniFile(folder + QStringLiteral("/TALVEK.INI"));
    app::TestParameters p(nullptr, nullptr);
    p.load();
    app::RecipeService s(
        folder, [&p] { return &p; }, nullptr, nullptr, nullptr);
    const QString refusal = s.saveCurrentAs(Part, QStringLiteral("Diode 4711"), "1");
    QTextStream(stdout) << (refusal.isEmpty() ? QStringLiteral("saved") : refusal) << Qt::endl;
    // The program INI is released before the exit code is returned.
    runtime::ReleaseProgramIni();
    return refusal.isEmpty() ? 0 : 1;
}

int main(int argc, char **argv)
{
    // Exactly two arguments with --save-recipe first start the child with a QCoreApplication. Any
    // other call runs the tests under a QApplication.
    if (argc == 3 && qstrcmp(argv[1], "--save-recipe") == 0) {
        QCoreApplication app(argc, argv);
        return saveAsChild(QString::fromLocal8Bit(argv[2]));
    }
    QApplication app(argc, argv);
    TstRecipes t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_recipes.moc"
