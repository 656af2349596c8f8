// The settings dialog against the real settings record and a real program INI file.
#include "core/sharedstate.h"
#include "runtime/codec1252.h"
#include "runtime/environment.h"
#include "runtime/hooks.h"
#include "runtime/programini.h"
#include "runtime/strings.h"
#include "settings/colorpicker.h"
#include "settings/programsettings.h"
#include "settings/tfovrtsetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

using settings::ColorPicker;
using settings::ProgramSettings;
using settings::TFoVRTSetup;

namespace
{
// The whole file, or an empty array when it cannot be opened, so a file can be compared byte for
// byte before and after.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// "section/key=value" lines in file order.
QStringList iniLines(const QString &path)
{
    // Any line starting with '[' sets the section as written; any line with '=' becomes
    // "section/key=value", and the other lines are skipped.
    QStringList out;
    QString section;
    for (const QString &line : runtime::fromCp1252(fileBytes(path)).split(QStringLiteral("\r\n"))) {
        if (line.startsWith(u'['))
            section = line.mid(1, line.size() - 2);
        else if (line.contains(u'='))
            out << section + u'/' + line;
    }
    return out;
}

QString iniValue(const QString &path, const QString &section, const QString &key)
{
    for (const QString &l : iniLines(path)) {
        const QString head = l.section(u'=', 0, 0);
        // section(u'=', 1) keeps everything after the first '=', so a value holding '=' stays
        // whole.
        if (head.compare(section + u'/' + key, Qt::CaseInsensitive) == 0) return l.section(u'=', 1);
    }
    return QStringLiteral("<none>");
}

// The operator picks a colour of the standard list.
void choose(ColorPicker *p, qint32 colour)
{
    // The colour must be among the first StandardCount entries, the list the operator chooses
    // from.
    const int i = p->findData(colour);
    QVERIFY2(i >= 0 && i < ColorPicker::StandardCount, "not a standard colour");
    p->setCurrentIndex(i);
    // setCurrentIndex alone does not emit activated, so it is emitted here as a user's pick would.
    emit p->activated(i);
}
} // namespace

class TstSetupDialog : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    QString ini;
    int n = 0;
    // Owns the dialog of the current test; cleanup destroys it.
    std::unique_ptr<TFoVRTSetup> dlg;
    // What the hooks saw.
    int applied = 0, saved = 0;
    // The grid and curve colours of the record at each apply, so a test can tell which colour
    // reached the display.
    QList<qint32> gridAtApply, curveAtApply;
    // What the sample rate hooks return; init sets them back, a test may change them before open.
    double dcRate = 312500, acRate = 127000;
    // Every pair passed to setSampleRates, in call order.
    QList<QPair<double, double>> ratesSet;
    // The text of every message box, collected by the hook set in initTestCase.
    QStringList boxes;

    ProgramSettings &ps() { return settings::programSettings(); }

    // A station INI as a fresh start leaves it, the settings loaded, the dialog shown.
    void open(const QStringList &extra = {})
    {
        // Writes the extra lines (or just a CRLF) to a new file, so the settings load from a file
        // that exists.
        ini = dir.filePath(QStringLiteral("TALVEK_%1.INI").arg(n++));
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(runtime::toCp1252(extra.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        f.close();
        runtime::ReleaseProgramIni();
        runtime::SetProgramIniFile(ini);
        // A fresh record before the load, so values from the previous test cannot show through.
        ps() = ProgramSettings{};
        settings::LoadProgramSettings();
        ps().Usefastpen = false; // the main window reads these two at its creation
        ps().Schussbild = true;

        dlg = std::make_unique<TFoVRTSetup>();
        settings::SetupHooks h;
        // Records the colours the display would receive at this moment.
        h.applyChartSettings = [this] {
            ++applied;
            gridAtApply << ps().FarbeGrid;
            curveAtApply << ps().FarbeKennlinie;
        };
        h.saveChartSettings = [this] {
            ++saved;
            // The chart definition goes out before the INI reaches the disk for the last time.
            QVERIFY(runtime::ProgramIniLoaded());
        };
        h.sampleRateDC = [this] { return dcRate; };
        h.sampleRateAC = [this] { return acRate; };
        h.setSampleRates = [this](double dc, double ac) { ratesSet << qMakePair(dc, ac); };
        h.dataPath = [] { return QStringLiteral("/station/Data"); };
        dlg->setHooks(std::move(h));
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        // Zeroed after showing, so only what the test itself does is counted.
        applied = saved = 0;
        gridAtApply.clear();
        curveAtApply.clear();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Every message box is answered with 0 and its text kept, so a refusal can be checked
        // without a dialog waiting.
        runtime::SetMessageBoxHook(
            [this](const QString &, const QString &text, const QStringList &) {
                boxes << text;
                return 0;
            });
    }
    // Resets the state each test may change: boxes, rates, and the ending and scope-changed flags.
    void init()
    {
        boxes.clear();
        ratesSet.clear();
        dcRate = 312500;
        acRate = 127000;
        runtime::ProgramEnding.store(false);
        core::ScopeSetupChanged.store(false);
    }
    void cleanup() { dlg.reset(); }

    // Turning one box on turns the other off; turning one off leaves the other as it was.
    void fastpenAndIntensitaetExcludeEachOther_data()
    {
        QTest::addColumn<bool>("fastpenBefore");
        QTest::addColumn<bool>("intensitaetBefore");
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<bool>("fastpenAfter");
        QTest::addColumn<bool>("intensitaetAfter");
        QTest::newRow("Fastpen on turns Intensität off")
            << false << true << "Fastpen" << true << false;
        QTest::newRow("Intensität on turns Fastpen off")
            << true << false << "Intensität" << false << true;
        QTest::newRow("Fastpen off leaves Intensität")
            << true << false << "Fastpen" << false << false;
        QTest::newRow("Intensität off leaves Fastpen")
            << false << true << "Intensität" << false << false;
    }
    void fastpenAndIntensitaetExcludeEachOther()
    {
        QFETCH(bool, fastpenBefore);
        QFETCH(bool, intensitaetBefore);
        QFETCH(QString, clicked);
        QFETCH(bool, fastpenAfter);
        QFETCH(bool, intensitaetAfter);
        open();
        ps().Usefastpen = fastpenBefore;
        ps().Helligkeitverwenden = intensitaetBefore;
        // fill copies the record into the controls after the test has set both flags.
        dlg->fill();
        QCheckBox *box =
            clicked == QLatin1String("Fastpen") ? dlg->Checkfastpen : dlg->checkIntensitaet;
        // Clicks on the indicator at the left edge, halfway down the box.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        QCOMPARE(dlg->Checkfastpen->isChecked(), fastpenAfter);
        QCOMPARE(dlg->checkIntensitaet->isChecked(), intensitaetAfter);
        // The click acts at once on the record and the display.
        QCOMPARE(ps().Usefastpen, fastpenAfter);
        QCOMPARE(ps().Helligkeitverwenden, intensitaetAfter);
        // One apply per click, as the change reaches the display at once.
        QCOMPARE(applied, 1);
    }

    // Both stored on (the defaults of a fresh INI): the dialog never shows both ticked.
    void bothStoredOnShowsOne()
    {
        open();
        ps().Usefastpen = true;
        ps().Helligkeitverwenden = true;
        dlg->fill();
        QVERIFY(dlg->Checkfastpen->isChecked() != dlg->checkIntensitaet->isChecked());
        // fill only shows the record, so nothing is applied.
        QCOMPARE(applied, 0); // filling is not a change
    }

    // The stored brightness is 256 minus the slider position: 255 gives 1, 128 gives 128, 0 gives
    // 256.
    void sliderAndPreviews_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("helligkeit");
        // The previews of the default colours, rising green and falling cyan, under the mask.
        QTest::addColumn<QColor>("risingPreview");
        QTest::addColumn<QColor>("fallingPreview");
        QTest::newRow("255: lightest mask, colours unchanged")
            << 255 << 1 << QColor(0, 255, 0) << QColor(0, 255, 255);
        QTest::newRow("0: black") << 0 << 256 << QColor(0, 0, 0) << QColor(0, 0, 0);
        QTest::newRow("128") << 128 << 128 << QColor(0, 128, 0) << QColor(0, 128, 128);
    }
    void sliderAndPreviews()
    {
        QFETCH(int, position);
        QFETCH(int, helligkeit);
        QFETCH(QColor, risingPreview);
        QFETCH(QColor, fallingPreview);
        open();
        // First a different position, so the second setValue always changes the value and its
        // signal fires.
        dlg->Edithelligkeit->setValue(position == 0 ? 1 : 0); // a real move in every row
        dlg->Edithelligkeit->setValue(position);
        QCOMPARE(int(ps().HelligkeitMaximal), helligkeit);
        // The stored colours do not change with the slider; only the previews are drawn under the
        // mask.
        QCOMPARE(ps().FarbeDCansteigend, 65280);
        QCOMPARE(ps().FarbeDCabfallend, 16776960);
        QCOMPARE(dlg->Panel1->palette().color(QPalette::Window), risingPreview);
        QCOMPARE(dlg->Panel2->palette().color(QPalette::Window), fallingPreview);
    }

    // The curve colour waits for the take-over, while the grid colour reaches the record and the
    // display at once.
    void kennlinieWaitsGridActsAtOnce()
    {
        open();
        const qint32 oldCurve = ps().FarbeKennlinie;
        choose(dlg->EditFarbeKennlinie, 0x0000FF);
        choose(dlg->EditFarbeGrid, 0xFFFFFF);
        QCOMPARE(ps().FarbeGrid, 0xFFFFFF);
        QCOMPARE(gridAtApply.last(), 0xFFFFFF);
        QCOMPARE(ps().FarbeKennlinie, oldCurve);
        QCOMPARE(curveAtApply.last(), oldCurve);

        // The close button takes over and hides the dialog.
        QTest::mouseClick(dlg->CloseBtn, Qt::LeftButton);
        QVERIFY(!dlg->isVisible());
        QCOMPARE(ps().FarbeKennlinie, 0x0000FF);
        QCOMPARE(curveAtApply.last(), 0x0000FF); // applied again after the take-over
        // The colours are written in decimal: 0x0000FF as 255, 0xFFFFFF as 16777215.
        QCOMPARE(iniValue(ini, "PROGRAMM", "FarbeKennlinie"), QStringLiteral("255"));
        QCOMPARE(iniValue(ini, "PROGRAMM", "FarbeGrid"), QStringLiteral("16777215"));
        QVERIFY(core::ScopeSetupChanged.load());
        QCOMPARE(saved, 1);
    }

    // Escape closes without a take-over: the live grid colour stays on screen but the file is left
    // as it was.
    void escapeKeepsLiveColourButNotTheIni()
    {
        open();
        const QByteArray before = fileBytes(ini);
        const QString oldGrid = iniValue(ini, "PROGRAMM", "FarbeGrid");
        choose(dlg->EditFarbeGrid, 0xFF0000);
        dlg->EditFarbeGrid->setFocus();
        QTest::keyClick(dlg->EditFarbeGrid, Qt::Key_Escape);
        QVERIFY(!dlg->isVisible());
        QCOMPARE(ps().FarbeGrid, 0xFF0000); // stays on screen
        // The file is compared byte for byte, so no write happened at all.
        QCOMPARE(fileBytes(ini), before);
        QCOMPARE(iniValue(ini, "PROGRAMM", "FarbeGrid"), oldGrid);
        QCOMPARE(saved, 0);
        QVERIFY(!core::ScopeSetupChanged.load());
        // The next showing fills from the record, so it shows the live colour.
        dlg->show();
        QCOMPARE(dlg->EditFarbeGrid->value(), 0xFF0000);
        // A fresh start reads the old colour.
        ps() = ProgramSettings{};
        runtime::ReleaseProgramIni();
        settings::LoadProgramSettings();
        QCOMPARE(QString::number(ps().FarbeGrid), oldGrid);
    }

    // Columns: the typed DC rate, the rate the scope hook returns, and the text the box shows
    // before the take-over.
    void rateThatIsNotAWholeNumberIsRefused_data()
    {
        QTest::addColumn<QString>("dcText");
        QTest::addColumn<double>("scopeRate"); // what the oscilloscope made of the DC rate
        QTest::addColumn<QString>("shown");
        QTest::newRow("typed with decimals") << "312500,5" << 312500.0 << "312500,5";
        QTest::newRow("typed text") << "schnell" << 312500.0 << "schnell";
        QTest::newRow("empty") << "" << 312500.0 << "";
        // A null text leaves the box as filled from the hook, whose 312499.75 is shown with a
        // comma as "312499,75".
        QTest::newRow("replaced by the scope") << QString() << 312499.75 << "312499,75";
    }
    void rateThatIsNotAWholeNumberIsRefused()
    {
        QFETCH(QString, dcText);
        QFETCH(double, scopeRate);
        QFETCH(QString, shown);
        dcRate = scopeRate;
        open();
        // isNull tells the null row from the empty one, which does type an empty text.
        if (!dcText.isNull()) dlg->EditSamplefreqDC->setCurrentText(dcText);
        QCOMPARE(dlg->EditSamplefreqDC->currentText(), shown);
        const QByteArray before = fileBytes(ini);
        dlg->EditSamplefreqDC->setFocus();
        QTest::keyClick(dlg->EditSamplefreqDC, Qt::Key_End); // End takes over, like the button
        // Exactly one message box, quoting the text shown.
        QCOMPARE(boxes,
                 QStringList{QStringLiteral("'%1' ist kein gültiger Integerwert").arg(shown)});
        // A refused take-over keeps the dialog open, writes nothing, sets no rates, saves no chart
        // and sets no flag.
        QVERIFY(dlg->isVisible());
        QCOMPARE(fileBytes(ini), before);
        QVERIFY(ratesSet.isEmpty());
        QCOMPARE(saved, 0);
        QVERIFY(!core::ScopeSetupChanged.load());
    }

    // The file stores "nein", yet the box is shown ticked and disabled; a click changes nothing
    // and the take-over leaves the stored word as it was.
    void speichernAlsCrvCannotBeChanged()
    {
        open({QStringLiteral("[PROGRAMM]"), QStringLiteral("SpeichernalsCRV=nein")});
        QVERIFY(!ps().SpeichernalsCRV);
        QVERIFY(dlg->SpeichernalsCRV->isChecked());
        QVERIFY(!dlg->SpeichernalsCRV->isEnabled());
        QTest::mouseClick(dlg->SpeichernalsCRV, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(dlg->SpeichernalsCRV->isChecked());
        QTest::mouseClick(dlg->CloseBtn, Qt::LeftButton);
        QCOMPARE(iniValue(ini, "PROGRAMM", "SpeichernalsCRV"), QStringLiteral("nein")); // untouched
    }

    // The take-over's writes, their order and spellings, on a file that has none of them.
    void takeOverWritesInOrder()
    {
        // The file is removed and the INI released, so the take-over writes into a new file that
        // holds only its own keys.
        open();
        QFile::remove(ini);
        runtime::ReleaseProgramIni();
        dlg->fill();
        // The leading blank is accepted: the rate is taken as 78125 and written without it.
        dlg->EditSamplefreqAC->setCurrentText(QStringLiteral(" 78125"));
        dlg->EdittimeDC->setValue(7);
        dlg->EditMaxwerterkennung->setCurrentIndex(3);
        // Slider 56 stores 256 - 56 = 200.
        dlg->Edithelligkeit->setValue(56);
        dlg->CheckSchusszeigen->setChecked(false);
        QVERIFY(dlg->takeOver());
        // One call with both rates; DC keeps the 312500 the hook returned.
        QCOMPARE(ratesSet, (QList<QPair<double, double>>{{312500.0, 78125.0}}));
        QCOMPARE(ps().MAxMethode.load(), 3);
        QCOMPARE(ps().ZeitDCms.load(), 7);
        QCOMPARE(int(ps().HelligkeitMaximal), 200);
        QVERIFY(!ps().Schussbild);

        QStringList keys;
        for (const QString &l : iniLines(ini))
            keys << l.section(u'=', 0, 0);
        const QStringList expected = {"ADCSetup/SamplefreqAC",
                                      "ADCSetup/SamplefreqDC",
                                      "ADCSetup/ZeitDCms",
                                      "ADCSetup/ZeitACms",
                                      "Path/Datapath",
                                      "Programm/DateiAutomatik",
                                      "Programm/TitelEingeben",
                                      "Programm/SpeichernAlsJPG",
                                      "Programm/SpeichernAlsXLS",
                                      "Programm/SpeichernletztesBild",
                                      "Programm/Kennlinieanzeigen",
                                      "Programm/HelligkeitMaximal",
                                      "Programm/Helligkeitverwenden",
                                      "Programm/useFastpen",
                                      "Programm/Schussbild",
                                      "Programm/FarbeDCansteigend",
                                      "Programm/FarbeDCabfallend",
                                      "Programm/FarbeAC",
                                      "Programm/FarbeGrenzwerte",
                                      "Programm/FarbeCursor",
                                      "Programm/FarbeFastpen",
                                      "Programm/FarbeSkalaX",
                                      "Programm/FarbeSkalaY",
                                      "Programm/FarbeScopepanel",
                                      "Programm/FarbeKennlinie",
                                      "Programm/Farbescope",
                                      "Programm/FarbeGrid",
                                      "Programm/MAxMethode"};
        // Section names are compared as the INI compares them (letter case aside), keys exactly.
        const auto caseOfSection = [](QStringList l) {
            // Only the section part is upper-cased; keys keep their spelling, so a key with other
            // letter case fails.
            for (QString &k : l)
                k = k.section(u'/', 0, 0).toUpper() + u'/' + k.section(u'/', 1);
            return l;
        };
        QCOMPARE(caseOfSection(keys), caseOfSection(expected));
        QCOMPARE(iniValue(ini, "ADCSetup", "SamplefreqAC"), QStringLiteral("78125"));
        QCOMPARE(iniValue(ini, "ADCSetup", "ZeitDCms"), QStringLiteral("7"));
        QCOMPARE(iniValue(ini, "Path", "Datapath"), QStringLiteral("/station/Data"));
        // Booleans are written with the same word as BoolToWord gives.
        QCOMPARE(iniValue(ini, "Programm", "Schussbild"), runtime::BoolToWord(false));
        QCOMPARE(iniValue(ini, "Programm", "MAxMethode"), QStringLiteral("3"));
        QVERIFY(!dlg->isVisible());
        QVERIFY(core::ScopeSetupChanged.load());
    }

    // While the program ends the take-over still stores, but nothing is applied any more.
    void takeOverWhileEndingStoresOnly()
    {
        open();
        // With the program ending, the take-over still saves (saved 1) but applies nothing and
        // leaves the scope flag unset.
        runtime::ProgramEnding.store(true);
        QVERIFY(dlg->takeOver());
        // Cleared right after the call so the flag does not outlast the take-over.
        runtime::ProgramEnding.store(false);
        QCOMPARE(saved, 1);
        QCOMPARE(applied, 0);
        QVERIFY(!core::ScopeSetupChanged.load());
        // The DC rate is still written, as the hook gave it.
        QCOMPARE(iniValue(ini, "ADCSetup", "SamplefreqDC"), QStringLiteral("312500"));
    }
};

// A full application object, since the dialog is shown and clicked.
QTEST_MAIN(TstSetupDialog)
#include "tst_setupdialog.moc"
