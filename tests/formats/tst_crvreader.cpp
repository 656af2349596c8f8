// Curve files read back: the layout the series storage writes, both decimal separators, both
// line ends, the unit rules, and files that are not whole curve files.
#include "formats/crvreader.h"
#include "formats/crvwriter.h"
#include "support_crvtext.h"

#include <QTemporaryDir>
#include <QtTest>

using charttest::crvText;

class TstCrvReader : public QObject
{
    Q_OBJECT

private slots:
    // The prefix letter sets the factor for its own quantity only, case is ignored, and only the
    // micro sign means micro. Any other unit, including an empty one, keeps a factor of 1, so "mA"
    // leaves voltage at 1 and "uA" scales nothing.
    void unitFactors_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("voltage");
        QTest::addColumn<double>("current");
        QTest::newRow("kV") << "kV" << 1000.0 << 1.0;
        QTest::newRow("KV") << "KV" << 1000.0 << 1.0;
        QTest::newRow("mV") << "mV" << 0.001 << 1.0;
        QTest::newRow("V") << "V" << 1.0 << 1.0;
        QTest::newRow("mA") << "mA" << 1.0 << 0.001;
        QTest::newRow("MA (no case)") << "MA" << 1.0 << 0.001;
        QTest::newRow("µA") << QString::fromUtf8("µA") << 1.0 << 0.000001;
        QTest::newRow("µa") << QString::fromUtf8("µa") << 1.0 << 0.000001;
        QTest::newRow("uA is not µA") << "uA" << 1.0 << 1.0;
        QTest::newRow("A") << "A" << 1.0 << 1.0;
        QTest::newRow("empty") << "" << 1.0 << 1.0;
    }
    void unitFactors()
    {
        QFETCH(QString, unit);
        QTEST(formats::VoltageUnitFactor(unit), "voltage");
        QTEST(formats::CurrentUnitFactor(unit), "current");
    }

    // 2.5 kV and 10 µA as the storage writes them, on stations with either separator and
    // either line end, read back as volts and amperes.
    void readsWhatTheStorageWrites_data()
    {
        // sep is the decimal separator written into the numbers, and eol the line end after each
        // line.
        QTest::addColumn<char>("sep");
        QTest::addColumn<QByteArray>("eol");
        QTest::newRow("point, CR LF") << '.' << QByteArray("\r\n");
        QTest::newRow("comma, CR LF") << ',' << QByteArray("\r\n");
        QTest::newRow("comma, LF") << ',' << QByteArray("\n");
        QTest::newRow("point, LF") << '.' << QByteArray("\n");
    }
    void readsWhatTheStorageWrites()
    {
        QFETCH(char, sep);
        QFETCH(QByteArray, eol);
        // Pairs are given in volts and amperes. Written to seven significant digits, 2.5e3 * 1.1
        // lands in the file as 2.750000E+3 and reads back as exactly 2750.
        const QByteArray text =
            crvText({{2500, 1e-5}, {2.5e3 * 1.1, 1.234567e-3}, {0, 0}, {0.5, 12.5}}, sep, eol);
        // Confirms the file really holds mantissa-and-exponent numbers with the row's separator,
        // so the reader is tested on that exact form.
        QVERIFY(text.contains(QByteArray("2") + sep + "500000E+3\t1" + sep + "000000E-5"));
        const formats::CrvReadResult r = formats::ParseCrv(text);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.curve.topic, QString::fromUtf8("Prüfling 7"));
        QCOMPARE(r.curve.date, QStringLiteral("12.12.2026"));
        QCOMPARE(r.curve.U, (std::vector<double>{2500, 2750, 0, 0.5}));
        QCOMPARE(r.curve.I, (std::vector<double>{1e-5, 1.234567e-3, 0, 12.5}));
    }

    // The storage's own writer and this reader agree, in kV/mA and with either separator.
    void roundTripWithTheWriter_data()
    {
        QTest::addColumn<QChar>("sep");
        QTest::newRow("point") << QChar(u'.');
        QTest::newRow("comma") << QChar(u',');
    }
    void roundTripWithTheWriter()
    {
        QFETCH(QChar, sep);
        formats::SeriesCurve c;
        // The curve goes to BuildCrv in kV and mA, together with the title, the date and the
        // separator.
        c.count = 3;
        c.U = {2.5, 1.25, 0.001};
        c.I = {0.01, 7.5, 0};
        c.unitU = QStringLiteral("kV");
        c.unitI = QStringLiteral("mA");
        const formats::CrvReadResult r = formats::ParseCrv(
            formats::BuildCrv(c, {QStringLiteral("Titel"), QStringLiteral("1.1.2027"), sep}));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.curve.U.size(), size_t(3));
        for (size_t k = 0; k < 3; ++k) {
            // Read-back values are in V and A, so each kV value is multiplied by 1000 and each mA
            // value by 0.001. Adding 1 to both sides lets qFuzzyCompare handle the zero current,
            // which it cannot compare against 0 directly.
            QVERIFY(qFuzzyCompare(r.curve.U[k] + 1, c.U[k] * 1000 + 1));
            QVERIFY(qFuzzyCompare(r.curve.I[k] + 1, c.I[k] * 0.001 + 1));
        }
    }

    // A curve that was in kV and mA is in the file as V and A; the file's own units count.
    void fileUnitsScale()
    {
        // With the file's unit texts set to kV and mA, 2.5 reads as 2500 V and 4 reads as 0.004 A.
        const formats::CrvReadResult v =
            formats::ParseCrv(crvText({{2.5, 4}}, '.', "\r\n", -2, "kV", "mA"));
        QVERIFY(v.ok);
        QCOMPARE(v.curve.U.front(), 2500.0);
        QCOMPARE(v.curve.I.front(), 0.004);
    }

    void emptySeries()
    {
        // A file with no pairs parses successfully and yields an empty curve, not an error.
        const formats::CrvReadResult r = formats::ParseCrv(crvText({}, '.', "\r\n", -1));
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY(r.curve.U.empty());
    }

    // Each row is a damaged file plus part of the expected German error text; the check uses
    // contains, so only that part must appear.
    void notACurveFile_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const QByteArray good = crvText({{1, 2}, {3, 4}});
        QTest::newRow("empty file") << QByteArray() << "BEGIN fehlt";
        // Cutting the text just before "END" keeps every pair but drops the end marker.
        QTest::newRow("no END") << good.left(good.indexOf("END")) << "END fehlt";
        // A declared count of 3 with one pair is refused with a message naming both numbers; the
        // next row shows that too many pairs fail as well.
        QTest::newRow("COUNT larger")
            << crvText({{1, 2}}, '.', "\r\n", 3) << "1 Wertepaare statt 3";
        QTest::newRow("COUNT smaller")
            << crvText({{1, 2}, {3, 4}}, '.', "\r\n", 1) << "2 Wertepaare statt 1";
        QByteArray bad = good;
        bad.replace("1.000000E+0\t", "1.0x0000E+0\t");
        QTest::newRow("bad number") << bad << "Zeile 14: kein Wertepaar";
        QByteArray noTab = good;
        noTab.replace("1.000000E+0\t", "1.000000E+0 ");
        QTest::newRow("no tab") << noTab << "Zeile 14: kein Wertepaar";
        QByteArray badCount = good;
        badCount.replace("COUNT  2", "COUNT  zwei");
        QTest::newRow("COUNT not a number") << badCount << "Zeile 10: COUNT ist keine Zahl";
        // Bytes from another kind of file have no BEGIN and fail at the first check. The length of
        // 10 keeps the two zero bytes in the array.
        QTest::newRow("binary junk") << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10) << "BEGIN fehlt";
        // Numbers that are no measured value: refused, not carried into a reference.
        for (const char *v : {"inf", "-inf", "nan", "1.0E+400"}) {
            QByteArray odd = good;
            odd.replace("1.000000E+0\t", QByteArray(v) + '\t');
            QTest::newRow(v) << odd << "Zeile 14: kein Wertepaar";
        }
        // 1e306 fits in a double as written, but after the kV factor of 1000 it becomes 1e309 V,
        // which is beyond the range. The row expects the reader to check values after scaling.
        QTest::newRow("beyond the range once in volts")
            << crvText({{1e306, 1}}, '.', "\r\n", -2, "kV", "A")
            << "Zeile 14: Wert außerhalb des Zahlenbereichs";
    }
    void notACurveFile()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        const formats::CrvReadResult r = formats::ParseCrv(text);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(error), qPrintable(r.error));
        // A refused file gives no points at all.
        QVERIFY(r.curve.U.empty());
        QVERIFY(r.curve.I.empty());
    }

    void files()
    {
        QTemporaryDir dir;
        // A missing file and a folder both give "Datei nicht gefunden".
        QCOMPARE(formats::ReadCrvFile(dir.filePath("fehlt.crv")).error,
                 QStringLiteral("Datei nicht gefunden"));
        QCOMPARE(formats::ReadCrvFile(dir.path()).error, QStringLiteral("Datei nicht gefunden"));
        QFile f(dir.filePath("V1_0001.crv"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file is written with the comma separator and then read back from disk through
        // ReadCrvFile.
        f.write(crvText({{100, 1e-3}, {200, 1e-2}}, ','));
        f.close();
        const formats::CrvReadResult r = formats::ReadCrvFile(f.fileName());
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.curve.U.size(), size_t(2));
    }
};

// QTEST_APPLESS_MAIN runs the tests without an application object, since only parsing and files
// are used here.
QTEST_APPLESS_MAIN(TstCrvReader)
#include "tst_crvreader.moc"
