// Section "Kennwerte": the values an operator types (shares, units, prefixes), the defaults
// written at first use, and texts that cannot be read kept as they are and named.
#include "runtime/codec1252.h"
#include "runtime/programini.h"
#include "settings/figuresettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using settings::Quantity;

// Lets a QTest data column carry a Quantity, so parse_data can list it and parse can fetch it with
// QFETCH.
Q_DECLARE_METATYPE(settings::Quantity)

class TstFigureSettings : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    // Numbers the INI files so that each load gets a file of its own and never reads what an
    // earlier test left behind.
    int counter = 0;

    // Writes the lines as one CP1252 text with CRLF endings, points the program INI at that file,
    // loads the figure settings and flushes them back to disk, so defaults written at first use
    // can be read from the file; returns the path.
    QString load(const QStringList &lines)
    {
        const QString path = dir.filePath(QStringLiteral("TALVEK_%1.INI").arg(counter++));
        // An empty list writes no file, so the load starts without an INI; if the file cannot be
        // opened, an empty path is returned and nothing is loaded.
        if (!lines.isEmpty()) {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly)) return {};
            // The trailing CRLF ends the last line as well, as in the files the loader writes.
            f.write(runtime::toCp1252(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        }
        // The held INI is released first so the next load reads the new path and not the file of
        // the previous test.
        runtime::ReleaseProgramIni();
        runtime::SetProgramIniFile(path);
        settings::LoadFigureSettings();
        runtime::FlushProgramIni();
        return path;
    }

private slots:
    // Leaves no program INI held once the last test has run.
    void cleanupTestCase() { runtime::ReleaseProgramIni(); }

    // Columns: the text, the quantity it must fit, whether it parses, whether it is a share, and
    // the value in base units; for example "0,5 mA" takes the comma as the decimal mark and milli
    // scales 0.5 to 5e-4 A.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Quantity>("quantity");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("percent");
        QTest::addColumn<double>("value");
        QTest::newRow("share") << "50 %" << Quantity::Current << true << true << 50.0;
        QTest::newRow("share without blank")
            << "12,5%" << Quantity::Current << true << true << 12.5;
        QTest::newRow("milliamperes, comma")
            << "0,5 mA" << Quantity::Current << true << false << 5e-4;
        QTest::newRow("micro sign") << "20 \u00b5A" << Quantity::Current << true << false << 20e-6;
        QTest::newRow("u for micro") << "20uA" << Quantity::Current << true << false << 20e-6;
        QTest::newRow("no unit: base unit")
            << "1200" << Quantity::Voltage << true << false << 1200.0;
        QTest::newRow("kilovolts") << "1.4 kV" << Quantity::Voltage << true << false << 1400.0;
        QTest::newRow("kiloohms") << "100 kOhm" << Quantity::Resistance << true << false << 1e5;
        QTest::newRow("megaohms") << "2 MOhm" << Quantity::Resistance << true << false << 2e6;
        QTest::newRow("exponent") << "1e-3 A" << Quantity::Current << true << false << 1e-3;
        QTest::newRow("plain number") << "30" << Quantity::Number << true << false << 30.0;
        // Each refused row expects 0.0 only to fill the column; parse never compares it, because a
        // failed parse must leave the value at its preset.
        QTest::newRow("volts where amperes belong")
            << "5 V" << Quantity::Current << false << false << 0.0;
        QTest::newRow("unit on a plain number")
            << "30 V" << Quantity::Number << false << false << 0.0;
        QTest::newRow("unknown prefix") << "5 xA" << Quantity::Current << false << false << 0.0;
        QTest::newRow("text") << "viel" << Quantity::Current << false << false << 0.0;
        QTest::newRow("two numbers") << "5 5 mA" << Quantity::Current << false << false << 0.0;
        QTest::newRow("empty") << "" << Quantity::Current << false << false << 0.0;
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(Quantity, quantity);
        QFETCH(bool, ok);
        // Preset to -1, a value no row expects, so a refused text can be shown to leave the output
        // as it was.
        settings::FigureValue v{false, -1};
        QString why;
        // The third argument allows a share, so "50 %" is accepted here.
        QCOMPARE(settings::ParseFigureValue(text, quantity, true, v, &why), ok);
        if (!ok) {
            QVERIFY(!why.isEmpty());
            QCOMPARE(v.value, -1.0); // untouched
            return;
        }
        QTEST(v.percent, "percent");
        QFETCH(double, value);
        // Relative tolerance, because scaled values such as 20e-6 are not exact in binary; only
        // rows that parse reach here, and none of them expects 0, so the bound is never zero.
        QVERIFY2(std::abs(v.value - value) <= 1e-12 * std::abs(value),
                 qPrintable(QString::number(v.value)));
    }

    // A limit is never a share.
    void percentRefusedWhereNotAllowed()
    {
        settings::FigureValue v;
        QString why;
        QVERIFY(
            !settings::ParseFigureValue(QStringLiteral("80 %"), Quantity::Voltage, false, v, &why));
        // The reason quotes the refused text so the operator can find it.
        QVERIFY(why.contains(QStringLiteral("80 %")));
    }

    void defaultsWrittenAtFirstUse()
    {
        // No file before the load: the flush must create it with every default.
        const QString path = load({});
        QVERIFY(QFile::exists(path));
        const settings::FigureSettings &s = settings::figureSettings();
        QVERIFY(s.problems.isEmpty());
        QVERIFY(s.Iref.percent && s.Iref.value == 50);
        QVERIFY(s.Ialpha1.percent && s.Ialpha1.value == 10);
        QVERIFY(s.ULeck.percent && s.ULeck.value == 80);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = runtime::fromCp1252(f.readAll());
        QVERIFY2(text.contains(QStringLiteral("[KENNWERTE]")), qPrintable(text));
        // Each line is matched with its CRLF, so "UBeiIrefMin=" proves an empty value and not the
        // start of a longer one.
        for (const char *line : {"Iref=50 %", "Ialpha1=10 %", "Ialpha2=50 %", "ULeck=80 %",
                                 "UBeiIrefMin=", "UBeiIrefMax=", "RDynMax="})
            QVERIFY2(text.contains(QLatin1String(line) + QStringLiteral("\r\n")), line);
        // An empty limit text reads as NaN for both bounds, which means no bound, and is not
        // marked broken.
        for (const settings::FigureLimitSetting &l : s.limits)
            QVERIFY(std::isnan(l.min) && std::isnan(l.max) && !l.broken);
    }

    // Hostile texts: kept in the INI as they are, named once, and never silently dropped: a
    // target falls back to its default, a limit is marked so its check never passes.
    void unreadableTextsKeptAndNamed()
    {
        // Two texts cannot be read (a word for Iref, milliamperes for a voltage limit); two can
        // ("1,2 kV" for ULeck and 25 for AlphaMax).
        const QString path =
            load({QStringLiteral("[Kennwerte]"), QStringLiteral("Iref=viel"),
                  QStringLiteral("ULeck=1,2 kV"), QStringLiteral("UBeiIrefMin=1400 mA"),
                  QStringLiteral("AlphaMax=25")});
        const settings::FigureSettings &s = settings::figureSettings();
        // The problems come in the order the keys are read, Iref before UBeiIrefMin, each named
        // once.
        QCOMPARE(s.problems.size(), 2);
        QVERIFY(s.problems[0].contains(QStringLiteral("Iref")));
        QVERIFY(s.problems[1].contains(QStringLiteral("UBeiIrefMin")));
        QVERIFY(s.Iref.percent && s.Iref.value == 50);
        // ULeck takes volts as well as a share: "1,2 kV" gives 1200 V and clears the percent flag.
        QVERIFY(!s.ULeck.percent && s.ULeck.value == 1200);
        QVERIFY(s.limits[0].broken);
        // AlphaMax fills the upper bound of the third limit.
        QCOMPARE(s.limits[2].max, 25.0);
        QVERIFY(!s.limits[2].broken);
        QCOMPARE(s.targetTexts[0], QStringLiteral("viel"));
        QCOMPARE(s.limitTexts[0], QStringLiteral("1400 mA"));
        // The unreadable text stays in the INI exactly as typed.
        QCOMPARE(runtime::ParamReadString(QStringLiteral("Kennwerte"), QStringLiteral("Iref"), {}),
                 QStringLiteral("viel"));
    }

    // The dialog's take-over: all twelve texts readable, or nothing changes.
    void saveAllOrNothing()
    {
        load({});
        // Four targets and eight limit texts; the limit texts not given stay empty, which means no
        // bound.
        std::array<QString, 4> t{QStringLiteral("0,4 mA"), QStringLiteral("10 %"),
                                 QStringLiteral("50 %"), QStringLiteral("1000 V")};
        // Limit texts come in min/max pairs, so l[1] "1,5 kV" becomes limits[0].max = 1500 V and
        // l[7] is the max of limits[3].
        std::array<QString, 8> l{QStringLiteral("1,3 kV"), QStringLiteral("1,5 kV")};
        QString why;
        QVERIFY(settings::SaveFigureSettings(t, l, &why));
        // "0,4 mA" is an absolute current, so Iref is no longer a share.
        QVERIFY(!settings::figureSettings().Iref.percent);
        QCOMPARE(settings::figureSettings().limits[0].max, 1500.0);
        QCOMPARE(runtime::ParamReadString(QStringLiteral("Kennwerte"),
                                          QStringLiteral("UBeiIrefMin"), {}),
                 QStringLiteral("1,3 kV"));

        l[7] = QStringLiteral("1 kV"); // RDynMax in volts
        QVERIFY(!settings::SaveFigureSettings(t, l, &why));
        QVERIFY(why.contains(QStringLiteral("RDynMax")));
        // The refused save changes neither the record nor the file: limits[3].max stays NaN from
        // the previous save and RDynMax stays empty.
        QVERIFY(std::isnan(settings::figureSettings().limits[3].max));
        QCOMPARE(
            runtime::ParamReadString(QStringLiteral("Kennwerte"), QStringLiteral("RDynMax"), {}),
            QString());
        t[0] = QStringLiteral("0 mA"); // a target must be positive
        l[7].clear();
        // l[7] is cleared first, so the zero Iref is the only reason for this refusal.
        QVERIFY(!settings::SaveFigureSettings(t, l, &why));
        QVERIFY(why.contains(QStringLiteral("Iref")));
    }
};

// Runs without a GUI; the figure settings need no widgets.
QTEST_GUILESS_MAIN(TstFigureSettings)
#include "tst_figuresettings.moc"
