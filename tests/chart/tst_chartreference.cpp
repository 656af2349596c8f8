// The reference on the chart: choosing and dropping it, the start-up with a bad file, the band
// behind the live curve in pictures, the verdict following the series, the stored verdict.
#include "chart/chartreference.h"
#include "chart/fasttrace.h"
#include "chart/inicolor.h"
#include "chart/referenceplot.h"
#include "chart/sharedcurve.h"
#include "chart/verdictdisplay.h"
#include "dialogs/msgapi.h"
#include "dialogs/msgwindow.h"
#include "formats/crvreader.h"
#include "runtime/codec1252.h"
#include "runtime/programini.h"
#include "settings/referencesettings.h"
#include "support_chartfixture.h"
#include "support_crvtext.h"

#include <QAction>

using namespace charttest;

// Each test gets a fresh temporary data folder as Datapath and a program INI in the fixture's
// config folder. ref is the chart's own ChartReference, restored from empty settings in init.
class TstChartReference : public QObject, ChartFixture
{
    Q_OBJECT

    static constexpr QSize PictureSize{1024, 768};
    // Set as FarbeFastpen in init, so the live trace's pixels can be counted apart from the band
    // and the reference line.
    static constexpr QRgb TraceColour = qRgb(200, 100, 0);

    // Replaced in each init, which removes the previous test's folder together with its files.
    std::unique_ptr<QTemporaryDir> data;
    chart::ChartReference *ref = nullptr;

    // A reference on the line U = scale * I / 10 (kV over µA), stored in volts and amperes.
    QString writeReference(const QString &name, double scale = 1.0, char sep = ',')
    {
        QList<QPair<double, double>> pts;
        for (int k = 1; k <= 19; ++k) {
            const double iMicro = 0.5 * k;
            pts.append({scale * iMicro / 10 * 1000, iMicro * 1e-6});
        }
        const QString path = data->filePath(name);
        QFile f(path);
        // Returns an empty path when the file cannot be created.
        if (!f.open(QIODevice::WriteOnly)) return QString();
        f.write(crvText(pts, sep));
        return path;
    }

    // Curve point k of the live curve (kV, µA), published with a fresh sample set.
    void addCurvePoint(int k, double u, double i)
    {
        core::TMaxwerte &c = core::buffers().Maxwerte;
        c.CurveU[size_t(k)] = u;
        c.CurveI[size_t(k)] = i;
        // Publishing with the newest index k and running one PlotStep is the plot loop's pass that
        // lets the reference compare the new point; tests then read the updated figures.
        publish(k % core::SampleRingSize, k); // k is the newest point's index
        chart->PlotStep();
    }

    QString lastMessage() const
    {
        // No message window exists before the first message, and then the text is empty.
        return dialogs::MsgWindow() ? dialogs::MsgWindow()->text() : QString();
    }

    // Counts pixels whose red, green and blue each lie within tol of c, so colours the renderer
    // blends or rounds slightly still count.
    static int countNear(const QImage &img, QColor c, int tol = 3)
    {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb p = img.pixel(x, y);
                n += std::abs(qRed(p) - c.red()) <= tol && std::abs(qGreen(p) - c.green()) <= tol &&
                     std::abs(qBlue(p) - c.blue()) <= tol;
            }
        return n;
    }
    static QColor blend(QColor over, QColor under, int alpha)
    {
        // Integer blend of over on under, with alpha out of 255. For example, over 200, under 0
        // and alpha 51 give 40 for that channel.
        auto mix = [alpha](int o, int u) { return u + (o - u) * alpha / 255; };
        return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()),
                      mix(over.blue(), under.blue()));
    }

private slots:
    void init()
    {
        setUp();
        data = std::make_unique<QTemporaryDir>();
        runtime::env().Datapath = data->path();
        // The INI is released before it is bound to this test's config folder, so the settings
        // read and written below go there.
        runtime::ReleaseProgramIni();
        runtime::SetProgramIniFile(configDir->filePath(QStringLiteral("TALVEK.INI")));
        settings::referenceSettings() = settings::ReferenceSettings{};
        ref = chart->reference();
        // With Datei cleared, restoring loads no reference.
        ref->restoreFromSettings();
        settings::programSettings().FarbeFastpen = chart::ToIniColor(QColor(TraceColour));
        // Applies the trace colour set just before.
        chart->ApplyChartSettings();
    }
    void cleanup()
    {
        // Hiding the message window keeps a message from this test from counting as visible in the
        // next.
        if (dialogs::MsgWindow()) dialogs::MsgWindow()->hide();
        tearDown();
        runtime::ReleaseProgramIni();
    }

    void menuLoadAndRemove()
    {
        chart::VerdictDisplay display;
        // Following only the reference, the display stays hidden while no reference is active.
        display.follow(ref);
        QVERIFY(display.isHidden());
        QVERIFY(!ref->entfernenAction()->isEnabled());
        QString startFolder;
        const QString path = writeReference(QStringLiteral("V1_0001.crv"));
        // The file dialog is replaced by a lambda that records the start folder, expected to be
        // Datapath, and returns the prepared file.
        ref->setFileChooser([&](QWidget *, const QString &folder) {
            startFolder = folder;
            return path;
        });
        ref->ladenAction()->trigger();
        QCOMPARE(startFolder, data->path());
        QVERIFY(ref->active());
        QVERIFY(ref->layer()->visible());
        QCOMPARE(ref->curve().size(), 19);
        QCOMPARE(settings::referenceSettings().Datei, path);
        // Loading through the menu stores the path both in the settings and under Referenz/Datei
        // in the INI.
        QCOMPARE(runtime::ParamReadString("Referenz", "Datei", QString()), path);
        QVERIFY(!display.isHidden());
        // Loaded, but nothing compared yet, so the verdict shows a dash.
        QCOMPARE(display.text(), QStringLiteral("\u2014"));
        QVERIFY(ref->entfernenAction()->isEnabled());

        ref->entfernenAction()->trigger();
        QVERIFY(!ref->active());
        QVERIFY(!ref->layer()->visible());
        // The default x tells an empty stored value apart from a missing key: removing the
        // reference writes Datei as empty.
        QCOMPARE(runtime::ParamReadString("Referenz", "Datei", QStringLiteral("x")), QString());
        QVERIFY(display.isHidden());
        QVERIFY(!ref->entfernenAction()->isEnabled());
    }

    // A bad choice leaves the reference as it was, says why, and is not remembered.
    void badChoiceKeepsReference()
    {
        const QString good = writeReference(QStringLiteral("gut.crv"));
        QVERIFY(ref->load(good));
        // A good reference is loaded and saved as the setting first, so the test can see it
        // survive the bad choice.
        settings::SaveReferenceFile(good);
        QFile bad(data->filePath(QStringLiteral("kaputt.crv")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // The header announces five points, but only one follows.
        bad.write("HEADER \r\nCOUNT  5\r\nBEGIN\r\n1,0E+0\t2,0E-3\r\n");
        bad.close();
        ref->setFileChooser([&](QWidget *, const QString &) { return bad.fileName(); });
        ref->ladenClick();
        QVERIFY(ref->active());
        QCOMPARE(ref->file(), good);
        QCOMPARE(settings::referenceSettings().Datei, good);
        // The message names the bad file and its reason, while the reference and the setting still
        // point to the good file.
        QVERIFY2(lastMessage().contains(QStringLiteral("kaputt.crv")) &&
                     lastMessage().contains(
                         QStringLiteral("kann nicht gelesen werden: Datei unvollständig")),
                 qPrintable(lastMessage()));

        // Cancelling the dialog changes nothing.
        ref->setFileChooser([](QWidget *, const QString &) { return QString(); });
        // An empty answer from the chooser counts as a cancel.
        ref->ladenClick();
        QCOMPARE(ref->file(), good);
    }

    void restoreAtStart_data()
    {
        // Columns: the stored Datei; the bytes written under that name; whether a reference is
        // active afterwards; and the expected reason text.
        QTest::addColumn<QString>("datei");
        QTest::addColumn<QByteArray>("content"); // written under that name unless empty
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("message");
        QTest::newRow("none") << QString() << QByteArray() << false << QString();
        QTest::newRow("missing") << "fehlt.crv" << QByteArray() << false
                                 << "kann nicht gelesen werden: Datei nicht gefunden";
        // Ten bytes of binary data that are not a curve file.
        QTest::newRow("not a curve") << "bild.crv" << QByteArray("\xFF\xD8\xFF\xE0 JFIF", 10)
                                     << false << "kann nicht gelesen werden: keine Kennlinie";
        // Both points carry zero current.
        QTest::newRow("no usable point") << "leer.crv" << crvText({{0, 0}, {100, 0}}) << false
                                         << "kann nicht gelesen werden: keine Messpunkte";
        // A name without a folder is read from the data folder.
        QTest::newRow("good, relative to the data folder")
            << "V1_0001.crv" << crvText({{100, 1e-6}, {200, 1e-3}}) << true << QString();
    }
    void restoreAtStart()
    {
        QFETCH(QString, datei);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        // Only rows with content write a file; the missing row writes nothing.
        if (!content.isEmpty()) {
            QFile f(data->filePath(datei));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // An earlier message, so rows that expect none can check that the window still holds it.
        dialogs::MsgInfo(QStringLiteral("vorher"));
        settings::referenceSettings().Datei = datei;
        ref->restoreFromSettings();
        QTEST(ref->active(), "active");
        // Failures name the full path under the data folder after "Referenzkennlinie ", so a
        // relative Datei was looked up there. The setting keeps its relative form even when
        // loading failed.
        if (message.isEmpty())
            QCOMPARE(lastMessage(), QStringLiteral("vorher"));
        else
            QVERIFY2(lastMessage().contains(QStringLiteral("Referenzkennlinie ") +
                                            data->filePath(datei)) &&
                         lastMessage().contains(message),
                     qPrintable(lastMessage()));
        // The setting stays for the next start.
        QCOMPARE(settings::referenceSettings().Datei, datei);
    }

    void settingsDefaults()
    {
        settings::LoadReferenceSettings();
        const settings::ReferenceSettings &s = settings::referenceSettings();
        QCOMPARE(s.Datei, QString());
        // Without an INI entry the tolerance defaults to 10, and the INI then holds it as the text
        // 10.
        QCOMPARE(s.Toleranz, 10.0);
        QCOMPARE(runtime::ParamReadString("Referenz", "Toleranz", QString()), QStringLiteral("10"));
        // A decimal comma is read; a negative value falls back to 10.
        runtime::ParamWriteString("Referenz", "Toleranz", QStringLiteral("2,5"));
        settings::LoadReferenceSettings();
        QCOMPARE(s.Toleranz, 2.5);
        runtime::ParamWriteString("Referenz", "Toleranz", QStringLiteral("-3"));
        settings::LoadReferenceSettings();
        QCOMPARE(s.Toleranz, 10.0);

        QCOMPARE(s.Stromschwelle, 2.0);
        QCOMPARE(runtime::ParamReadString("Referenz", "Stromschwelle", QString()),
                 QStringLiteral("2"));
        // The current threshold defaults to 2. The values 100, -1 and text all fall back to 2,
        // while 0 below is taken.
        for (const char *bad : {"100", "-1", "x"}) {
            runtime::ParamWriteString("Referenz", "Stromschwelle", QString::fromLatin1(bad));
            settings::LoadReferenceSettings();
            QCOMPARE(s.Stromschwelle, 2.0);
        }
        runtime::ParamWriteString("Referenz", "Stromschwelle", QStringLiteral("0"));
        settings::LoadReferenceSettings();
        QCOMPARE(s.Stromschwelle, 0.0);
    }

    // "Referenztoleranz…": a number from 0 to 100 is taken, shown on the band and kept in the
    // INI; anything else, or a cancel, changes nothing.
    void toleranceFromTheMenu_data()
    {
        // Columns: the text typed; whether the dialog is confirmed; the tolerance expected
        // afterwards; and whether an error message shows.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<double>("tolerance");
        QTest::addColumn<bool>("message");
        // Surrounding spaces and a decimal comma are accepted.
        QTest::newRow("decimal comma") << QStringLiteral(" 2,5 ") << true << 2.5 << false;
        QTest::newRow("zero") << QStringLiteral("0") << true << 0.0 << false;
        QTest::newRow("100") << QStringLiteral("100") << true << 100.0 << false;
        // Rejected answers keep 10 and show a message that quotes the answer.
        QTest::newRow("above 100") << QStringLiteral("150") << true << 10.0 << true;
        QTest::newRow("negative") << QStringLiteral("-1") << true << 10.0 << true;
        QTest::newRow("not a number") << QStringLiteral("zehn") << true << 10.0 << true;
        QTest::newRow("infinite") << QStringLiteral("INF") << true << 10.0 << true;
        QTest::newRow("cancelled") << QStringLiteral("5") << false << 10.0 << false;
    }

    void toleranceFromTheMenu()
    {
        QFETCH(QString, answer);
        QFETCH(bool, confirmed);
        QFETCH(double, tolerance);
        QFETCH(bool, message);
        settings::LoadReferenceSettings();
        QVERIFY(ref->load(writeReference(QStringLiteral("r.crv"))));
        QString shown;
        // The asker gets the current tolerance as text, expected to be 10, replaces it with the
        // answer and returns whether it was confirmed.
        ref->setToleranceAsker([&](QString &value) {
            shown = value;
            value = answer;
            return confirmed;
        });
        ref->toleranzAction()->trigger();
        QCOMPARE(shown, QStringLiteral("10"));
        QCOMPARE(ref->tolerance(), tolerance);
        // The band's plot, the settings and, after reloading, the INI all hold the same value; a
        // rejected or cancelled answer leaves all of them at 10.
        QCOMPARE(ref->plot()->tolerance(), tolerance);
        QCOMPARE(settings::referenceSettings().Toleranz, tolerance);
        settings::LoadReferenceSettings(); // what the next start reads
        QCOMPARE(settings::referenceSettings().Toleranz, tolerance);
        const bool shownMessage = dialogs::MsgWindow() && dialogs::MsgWindow()->isVisible();
        QCOMPARE(shownMessage, message);
        if (message) QVERIFY(lastMessage().contains(answer));
    }

    // Point by point while the series runs, also on a frozen display; a new series starts
    // with no verdict.
    void verdictFollowsTheSeries()
    {
        chart::VerdictDisplay display;
        display.follow(ref);
        QVERIFY(ref->load(writeReference(QStringLiteral("r.crv"))));
        for (int j = 0; j < core::SampleRingSize; ++j)
            fillRamp(j, 100, 1, 10);
        // Each point lies 5 % above the reference line U = I / 10. For example, 0.105 kV at 1 µA
        // against 0.1 kV.
        for (int k = 0; k < 4; ++k)
            addCurvePoint(k, 0.1 * (k + 1) * 1.05, k + 1);
        QCOMPARE(ref->figures().compared, 4);
        // After four compared points the verdict is still a dash on grey. The fifth point gives
        // i.O. on green, with 5 % as the largest deviation.
        QCOMPARE(display.text(), QStringLiteral("\u2014"));
        QCOMPARE(display.palette().color(QPalette::Window), QColor(128, 128, 128));
        addCurvePoint(4, 0.5 * 1.05, 5);
        QCOMPARE(display.text(), QStringLiteral("i.O."));
        QCOMPARE(display.palette().color(QPalette::Window), QColor(0, 160, 0));
        QVERIFY(std::abs(ref->figures().maxPercent - 5.0) < 1e-9);

        chart->xyChartClick(); // frozen
        QVERIFY(!core::LiveDisplay.load());
        // 6 µA at 0.72 kV lies 20 % above 0.6 kV, beyond the 10 % tolerance. The result is n.i.O.
        // on red even with the display frozen, and the largest deviation is at 6 µA, stored as
        // 6e-6 A.
        addCurvePoint(5, 0.6 * 1.2, 6);
        QCOMPARE(display.text(), QStringLiteral("n.i.O."));
        QCOMPARE(display.palette().color(QPalette::Window), QColor(220, 0, 0));
        QVERIFY(std::abs(ref->figures().currentAtMax - 6e-6) < 1e-15);
        QVERIFY(display.figuresText().contains(QStringLiteral("bei 6,00 µA")));

        // Widening the tolerance to 25 % judges the same points again without a new one, and the
        // 20 % now passes.
        ref->setTolerance(25);
        QCOMPARE(display.text(), QStringLiteral("i.O."));

        // Series start: the curve is cleared and begins again.
        chart->clearSeries(core::ChartSeries::Kennlinie);
        // With the curve cleared and CurveLastIndex at -1, the count drops to 0 and the verdict to
        // a dash; the next point counts as the first.
        core::CurveLastIndex.store(-1);
        QCOMPARE(display.text(), QStringLiteral("\u2014"));
        QCOMPARE(ref->figures().compared, 0);
        addCurvePoint(0, 0.1, 1);
        QCOMPARE(ref->figures().compared, 1);
    }

    // The band lies behind the live trace: every trace pixel stays; in the screen colours and
    // in the light scheme of pictures and print-outs.
    void bandBehindCurve_data()
    {
        QTest::addColumn<bool>("picture");
        QTest::newRow("screen") << false;
        QTest::newRow("picture") << true;
    }
    void bandBehindCurve()
    {
        QFETCH(bool, picture);
        fillRamp(0, 3438, 1, 10);
        // One sample set is drawn as the live trace before any reference exists, giving the
        // picture to compare against.
        publish(0);
        chart->PlotStep();
        // The picture colours use a white background, which the band is blended over below.
        if (picture) chart->usePictureColours();
        const QImage without = chart->renderImage(PictureSize);

        // The trace (U = I / 10) lies 11 % above this reference, inside its 20 % band.
        ref->setTolerance(20);
        // The tolerance is set before loading, so the band is drawn 20 % wide from the start.
        QVERIFY(ref->load(writeReference(QStringLiteral("r.crv"), 0.9)));
        const QImage with = chart->renderImage(PictureSize);
        const QColor line = chart::IniColor(settings::referenceSettings().Farbe);
        const QColor under =
            picture ? QColor(Qt::white) : chart::IniColor(settings::programSettings().Farbescope);
        // The expected band colour is the reference line's colour blended at BandAlpha over the
        // background: Farbescope on screen, white in pictures.
        const QColor band = blend(line, under, chart::ReferencePlot::BandAlpha);
        // More than 5000 band pixels with the reference, and none without it.
        QVERIFY2(countNear(with, band) > 5000, qPrintable(QString::number(countNear(with, band))));
        QCOMPARE(countNear(without, band), 0);
        QVERIFY(countColour(with, line) > 100);
        const int trace = countColour(without, QColor(TraceColour));
        QVERIFY(trace > 300);
        // The trace keeps exactly as many pixels as without the reference, so the band covers none
        // of them.
        QCOMPARE(countColour(with, QColor(TraceColour)), trace);

        // The reference is drawn in the units of the ranges: 0.45 kV at 5 µA.
        const QPoint p(qRound(chart->xAxis->coordToPixel(0.45)),
                       qRound(chart->yAxis->coordToPixel(5.0)));
        // The on-screen grab is checked for the line colour in a 5 by 5 box around that point.
        const QImage screen = chart->grab().toImage();
        QVERIFY(countColour(screen.copy(p.x() - 2, p.y() - 2, 5, 5), line) > 0);

        ref->clear();
        // Clearing the reference removes the band from renders.
        QCOMPARE(countNear(chart->renderImage(PictureSize), band), 0);
    }

    void iniText()
    {
        formats::ReferenceReport r;
        r.file = QStringLiteral("/daten/Prüfling_0001.crv");
        r.tolerance = 10;
        r.floorPercent = 2;
        r.floorCurrent = 2e-5;
        r.figures = {23, -12.345, 4.5, 1.5e-4};
        r.verdict = analysis::Verdict::Fail;
        const QDateTime when(QDate(2026, 12, 12), QTime(19, 5, 7));
        // Tolerance and floor are written with two decimals and a comma, and currents in exponent
        // form with six decimals. The Fail verdict appears as n.i.O., date and time are taken from
        // when, and each line ends with CRLF.
        QCOMPARE(formats::ReferenceIniText(r, when),
                 QString::fromUtf8(
                     "[Referenz]\r\nDatei=/daten/Prüfling_0001.crv\r\n"
                     "Toleranz=10,00\r\nStromschwelle=2,00\r\n"
                     "VergleichAbStrom=2,000000E-5\r\nPunkte=23\r\nMaxAbweichung=-12,35\r\n"
                     "RmsAbweichung=4,50\r\nStromBeiMax=1,500000E-4\r\n"
                     "Urteil=n.i.O.\r\nDatum=12.12.2026\r\nZeit=19:05:07\r\n"));
        r.figures = {};
        r.verdict = analysis::Verdict::None;
        const QString none = formats::ReferenceIniText(r, when);
        // Without figures and with no verdict, the count is 0, the other figures are empty and the
        // verdict is a dash.
        QVERIFY(none.contains(QStringLiteral("Punkte=0\r\nMaxAbweichung=\r\nRmsAbweichung=\r\n"
                                             "StromBeiMax=\r\nUrteil=\u2014\r\n")));
    }

    // Beside a stored series, in code page 1252; nothing without a reference.
    void storeBeside()
    {
        const QString out = data->filePath(QStringLiteral("neu/ordner"));
        // Without a reference, storeBeside still reports success and writes no file, even into a
        // folder that does not exist yet.
        QVERIFY(
            ref->storeBeside(out, QStringLiteral("Probe_0001"), chart::seriesCurveFromShared()));
        QVERIFY(!QFile::exists(out + QStringLiteral("/Probe_0001_ref.ini")));

        QVERIFY(ref->load(writeReference(QStringLiteral("r.crv"))));
        for (int j = 0; j < core::SampleRingSize; ++j)
            fillRamp(j, 100, 1, 10);
        for (int k = 0; k < 6; ++k)
            addCurvePoint(k, 0.1 * (k + 1), k + 1);
        // The verdict is the one of the copy the series files were written from, not of points
        // the curve gained while the store's questions were open.
        const formats::SeriesCurve stored = chart::seriesCurveFromShared();
        // Two more points are added after the copy was taken; the file must still count six.
        addCurvePoint(6, 0.9, 6);
        addCurvePoint(7, 0.9, 7);
        QVERIFY(ref->storeBeside(out, QStringLiteral("Probe_0001"), stored));
        QFile f(out + QStringLiteral("/Probe_0001_ref.ini"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("[Referenz]\r\nDatei="));
        // The reference's top is 9.5 µA; 2 % of it is where the comparison starts.
        QVERIFY(
            bytes.contains("\r\nToleranz=10,00\r\nStromschwelle=2,00\r\n"
                           "VergleichAbStrom=1,900000E-7\r\nPunkte=6\r\nMaxAbweichung=0,00\r\n"));
        // The six stored points lie exactly on the reference line, so the largest deviation is 0
        // and the verdict i.O. No blank line may appear anywhere in the file.
        QVERIFY(bytes.contains("\r\nUrteil=i.O.\r\n"));
        QVERIFY(!bytes.contains("\n\n"));

        // A "—" verdict in code page 1252 is the byte 0x97.
        chart->clearSeries(core::ChartSeries::Kennlinie);
        // Clearing the curve gives a series with no verdict; the second name writes a second file
        // beside the first.
        core::CurveLastIndex.store(-1);
        QVERIFY(
            ref->storeBeside(out, QStringLiteral("Probe_0002"), chart::seriesCurveFromShared()));
        QFile g(out + QStringLiteral("/Probe_0002_ref.ini"));
        QVERIFY(g.open(QIODevice::ReadOnly));
        QVERIFY(g.readAll().contains("Urteil=\x97\r\n"));
    }
};

QTEST_MAIN(TstChartReference)
#include "tst_chartreference.moc"
