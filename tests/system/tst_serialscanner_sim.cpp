// A barcode scanner in serial mode (section Scanner) against the simulator's scanner line: a scan
// is taken as the scanner's ID, a refused one starts nothing, a scan starts the series, no start
// without an ID; a port that is not there or goes away is said. And the recipe a scanned label's
// part number chooses, end to end: its name, version and checksum in the results row, a recipe file
// changed on disk blocks the start until it is chosen again, and the next row carries the new
// checksum.
#include "support_station.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

namespace
{

QList<QVariantMap> readRows(const QString &file)
{
    QList<QVariantMap> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("r"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT * FROM results ORDER BY id")))
                while (q.next()) {
                    QVariantMap m;
                    for (int i = 0; i < q.record().count(); ++i)
                        m.insert(q.record().fieldName(i), q.value(i));
                    rows << m;
                }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("r"));
    return rows;
}

const QByteArray RecipeHead = "[Rezept]\r\nName=Varistor AB\r\nVersion=3\r\n[Einstellungen]\r\n"
                              "Spannungsbereich=2 kV\r\nStrombereich=1 mA\r\n[Kennwerte]\r\n";

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TstSerialScannerSim : public QObject
{
    Q_OBJECT

    systest::Station st;

private slots:
    void initTestCase()
    {
        QVERIFY(st.start(
            {QStringLiteral("[Programm]"), QStringLiteral("DAktiv=0"), QStringLiteral("[Prüfling]"),
             QStringLiteral("Muster=[^#]+"), QStringLiteral("ScanStartetMessung=Ja"),
             QStringLiteral("KeineMessungOhnePrüflingID=Ja"), QStringLiteral("[Scanner]")}));
        QVERIFY2(st.waitForRx(QStringLiteral("A"), 1, 15000), "start-up did not reach the unit");
        QVERIFY(systest::TurnKnob(st, "+1"));
    }

    // S on the panel without an ID says so and starts nothing.
    void noStartWithoutId()
    {
        const qsizetype before = st.received().size();
        QCOMPARE(st.sim().control("panel S"), QByteArray("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(st.logHas(QStringLiteral("Kein Start ohne Prüfling-ID")), 10000);
        const QStringList rx = systest::ReceivedUpToKnob(st, before);
        QCOMPARE(rx.size(), 1);
        QVERIFY2(rx.first().startsWith(QStringLiteral("BR")), qPrintable(rx.join(u' ')));
    }

    // Refused scans are said and start nothing, the line stays in step for the next scan.
    void refusedScan_data()
    {
        QTest::addColumn<QByteArray>("label");
        QTest::addColumn<QString>("logged");
        QTest::newRow("pattern miss")
            << QByteArray("FS#0815")
            << QStringLiteral("Die Prüfling-ID passt nicht zum eingestellten Muster");
        QTest::newRow("control character")
            << QByteArray("AB\x01"
                          "12")
            << QStringLiteral("Die Prüfling-ID enthält ein Steuerzeichen");
        QTest::newRow("65 characters")
            << QByteArray(65, 'L') << QStringLiteral("Die Prüfling-ID ist länger als 64 Zeichen");
        QTest::newRow("300 bytes without a line end")
            << QByteArray(300, 'G')
            << QStringLiteral("Scan ohne Zeilenende länger als 256 Zeichen: verworfen");
    }

    void refusedScan()
    {
        QFETCH(QByteArray, label);
        QFETCH(QString, logged);
        const qsizetype before = st.received().size();
        QCOMPARE(st.sim().control("scan " + label), QByteArray("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(st.logHas(logged), 10000);
        const QStringList rx = systest::ReceivedUpToKnob(st, before);
        QCOMPARE(rx.size(), 1);
        QVERIFY2(rx.first().startsWith(QStringLiteral("BR")), qPrintable(rx.join(u' ')));
    }

    // The scanner pulled for 1.5 s (its device file gone) is said once while the line is tried
    // again, and its return is said; the next slot's scan is read on the reopened line.
    void portGoneAndBack()
    {
        const QString port = st.sim().scannerPath();
        const QString gone =
            QStringLiteral("Scanner: Port ") + port + QStringLiteral(" nicht vorhanden");
        const QString back =
            QStringLiteral("Scanner: Port ") + port + QStringLiteral(" wieder bereit");
        QCOMPARE(st.sim().control("fault unplug scanner 1500"), QByteArray("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(st.logHas(gone), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(st.logHas(back), 10000);
        QCOMPARE(st.logLines().filter(gone).size(), 1);
    }

    // A label with a Windows-1252 byte (0xE4, "ä") is taken whole and starts the series as the
    // scanner; S stops it.
    void scanStartsSeries()
    {
        QCOMPARE(st.sim().control("scan Pr\xe4"
                                  "f-0815"),
                 QByteArray("ok"));
        QVERIFY2(st.waitForRx(QStringLiteral("O")), "the scan did not start the series");
        QTRY_VERIFY_WITH_TIMEOUT(
            st.logHas(systest::IdTaken(QStringLiteral("Präf-0815"), "Scanner")), 10000);
        QCOMPARE(st.sim().control("panel S"), QByteArray("ok"));
        QVERIFY2(st.waitForRx(QStringLiteral("X")), "S did not stop the series");
        QVERIFY(st.stopProgram());
    }

    // A scanner port that is not there is said once, naming the line and the port; without a
    // Scanner section the station has no scanner line, says nothing of one and leaves its INI
    // without the section.
    void portMissing()
    {
        systest::Station missing;
        QVERIFY(missing.start(
            {QStringLiteral("[Scanner]"), QStringLiteral("Port=/dev/vrt900-kein-scanner")}));
        QVERIFY(missing.waitForRx(QStringLiteral("A"), 1, 15000));
        const QString said =
            QStringLiteral("Scanner: Port /dev/vrt900-kein-scanner nicht vorhanden");
        QTRY_VERIFY_WITH_TIMEOUT(missing.logHas(said), 10000);
        QVERIFY(missing.stopProgram());
        QCOMPARE(missing.logLines().filter(said).size(), 1);

        systest::Station none;
        QVERIFY(none.start());
        QVERIFY(none.waitForRx(QStringLiteral("A"), 1, 15000));
        QVERIFY(none.stopProgram());
        QFile ini(none.iniPath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(!ini.readAll().contains("[Scanner]"));
        QCOMPARE(none.logLines().filter(QStringLiteral("Scanner")).join(u'|'), QString());
    }

    // The recipe of the scanned label's part number in every row; its file changed on disk
    // blocks the start until it is chosen again (scanned again); the next row's checksum is the
    // new content's.
    void recipeChecksumInTheRow()
    {
        systest::Station station;
        const QString recipe = station.stationDir() + QStringLiteral("/Rezepte/AB1234.ini");
        QVERIFY(QDir().mkpath(QFileInfo(recipe).path()));
        QVERIFY(writeFile(recipe, RecipeHead + "AlphaMin=5\r\n"));
        QVERIFY(station.start(systest::StationIni(
            station, QStringLiteral("Los"),
            {QStringLiteral("[Prüfling]"), QStringLiteral("Muster=(?<teil>[A-Z]{2}\\d{4})-\\d+"),
             QStringLiteral("[Scanner]")})));
        QVERIFY(station.waitForRx(QStringLiteral("A"), 1, 15000));
        const QString id = QStringLiteral("AB1234-0815");
        const QString file = station.dataDir() + QStringLiteral("/Ergebnisse.sqlite");

        QCOMPARE(station.sim().control("scan " + id.toLatin1()), QByteArray("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(station.logHas(QStringLiteral("Varistor AB, Version 3")), 10000);
        QString why;
        QVERIFY2(systest::RunSeries(station, "varistor uref=1500 iref=1e-3 alpha=10", why, 90000),
                 qPrintable(why));
        QVERIFY(!systest::StoreSeries(station, QStringLiteral(".crv")).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(readRows(file).size(), 1, 20000);

        // One value changed on disk: the start is refused and nothing reaches the unit.
        QVERIFY(writeFile(recipe, RecipeHead + "AlphaMin=6\r\n"));
        const qsizetype before = station.received().size();
        QCOMPARE(station.sim().control("panel S"), QByteArray("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(
            station.logHas(QStringLiteral("Rezeptdatei seit der Auswahl geändert")), 10000);
        const QStringList rx = systest::ReceivedUpToKnob(station, before);
        QCOMPARE(rx.size(), 1);
        QVERIFY2(rx.first().startsWith(QStringLiteral("BR")), qPrintable(rx.join(u' ')));

        // Chosen again by the next scan of the same label.
        QCOMPARE(station.sim().control("scan " + id.toLatin1()), QByteArray("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(station.logHas(QStringLiteral("dec8179396de19c1")), 10000);
        QVERIFY2(systest::RunSeries(station, "varistor uref=1500 iref=1e-3 alpha=10", why, 90000),
                 qPrintable(why));
        QVERIFY(!systest::StoreSeries(station, QStringLiteral(".crv")).isEmpty());
        QList<QVariantMap> rows;
        QTRY_VERIFY_WITH_TIMEOUT((rows = readRows(file)).size() == 2, 20000);
        // sha256 of the two files' bytes, first 16 hex digits (sha256sum).
        const char *checksums[] = {"a1f4b87f92bee94a", "dec8179396de19c1"};
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(rows[i].value("element_id").toString(), id);
            QCOMPARE(rows[i].value("part_number").toString(), QStringLiteral("AB1234"));
            QCOMPARE(rows[i].value("recipe_name").toString(), QStringLiteral("Varistor AB"));
            QCOMPARE(rows[i].value("recipe_version").toString(), QStringLiteral("3"));
            QCOMPARE(rows[i].value("recipe_checksum").toString(),
                     QString::fromLatin1(checksums[i]));
            QCOMPARE(rows[i].value("attempt").toInt(), i + 1);
        }
        QVERIFY(station.stopProgram());
    }
};

QTEST_GUILESS_MAIN(TstSerialScannerSim)
#include "tst_serialscanner_sim.moc"
