// Storing a series through the real questions, files and program INI: the stem, the five
// files and what each holds, the test number, cancelled questions, declined overwrites,
// failures that must be reported, and the data-folder dialog's follow-up.
#include "archive/h5archive.h"
#include "archive/spillfile.h"
#include "chart/chartpicture.h"
#include "chart/sharedcurve.h"
#include "core/curvewindow.h"
#include "core/publication.h"
#include "dialogs/busyanimation.h"
#include "dialogs/msgapi.h"
#include "dialogs/msgwindow.h"
#include "runtime/atomicfile.h"
#include "runtime/codec1252.h"
#include "runtime/environment.h"
#include "runtime/formats.h"
#include "runtime/logfile.h"
#include "runtime/programini.h"
#include "series/seriesnotes.h"
#include "series/seriesstorage.h"
#include "support_chartfixture.h"
#include "support_dialoganswers.h"
#include "support_smallfs.h"
#include "support_xlsreader.h"

#include <QDir>
#include <QFrame>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>

using namespace chart;
using namespace series;
using charttest::ChartFixture;

namespace
{
const QString UnitU = QStringLiteral("kV");
const QString UnitI = QStringLiteral("µA");

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The program's log in a folder of its own; errors() reads its error entries back.
class LogCapture
{
public:
    explicit LogCapture(const QString &folder)
    {
        runtime::CloseLog();
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        runtime::env().CommonAppPath = folder;
        runtime::env().ProgramName = QStringLiteral("VRT900");
        runtime::env().COM_Logging = true;
        runtime::LogWrite(QStringLiteral("Test"), QStringLiteral("Beginn"));
    }
    ~LogCapture() { runtime::CloseLog(); }
    QStringList errors() const
    {
        runtime::LogFlush();
        QFile f(runtime::CurrentLogFileName());
        if (!f.open(QIODevice::ReadOnly)) return {QStringLiteral("no log")};
        QStringList out;
        const QString kind = QStringLiteral(";ErrInfo   ;");
        for (const QString &l : runtime::fromCp1252(f.readAll()).split(QStringLiteral("\r\n")))
            if (l.contains(kind)) out << l.mid(l.indexOf(kind) + kind.size());
        return out;
    }
};

// A spill file of a few records of noisy codes (an archive of some 100 kB), as the archive's
// writer leaves it for the store.
QString MakeSpill(const QString &folder)
{
    const QString path = folder + QStringLiteral("/vrt900_archiv.spill");
    archive::SpillWriter w;
    archive::SpillInfo info;
    info.series = 1;
    info.unitU = QStringLiteral("kV");
    info.unitI = QStringLiteral("mA");
    if (!w.open(path, info)) return {};
    constexpr qint32 Length = 20000;
    std::vector<quint16> u(Length), i(Length);
    quint32 x = 12345;
    for (quint32 k = 0; k < 4; ++k) {
        for (qint32 s = 0; s < Length; ++s) {
            x = x * 1664525u + 1013904223u;
            u[size_t(s)] = quint16(x >> 16);
            i[size_t(s)] = quint16(x);
        }
        core::ArchiveRecordHeader h;
        h.series = 1;
        h.index = k;
        h.sampleFrequency = 5e6;
        h.length = Length;
        h.fU = 0.001f;
        h.fI = 0.001f;
        if (!w.append(h, u.data(), i.data())) return {};
    }
    w.close();
    return path;
}
} // namespace

class TstSeriesStorage : public QObject
{
    Q_OBJECT
    ChartFixture fx;
    QTemporaryDir dir;
    std::unique_ptr<QWidget> panel;
    QLineEdit *Testpfad = nullptr, *Testheader = nullptr;
    QSpinBox *LfdNr = nullptr;
    QFrame *TopPanel = nullptr;
    std::unique_ptr<SeriesStorage> storage;

    QString dataPath() const { return dir.filePath(QStringLiteral("Daten")); }
    QString file(const QString &name) const { return dataPath() + u'/' + name; }
    QStringList files() const
    {
        return QDir(dataPath()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QString iniValue(const QString &key) const
    {
        for (const QString &l : runtime::ProgramIniContentLines())
            if (l.startsWith(key + u'=')) return l.mid(key.size() + 1);
        return {};
    }

    // `count` points of the characteristic curve as the acquisition thread leaves them.
    static void setCurve(int count, double scale = 1.0)
    {
        core::TMaxwerte &m = core::buffers().Maxwerte;
        for (int k = 0; k < count; ++k) {
            m.CurveU[size_t(k)] = (k + 1) * 0.25 * scale;
            m.CurveI[size_t(k)] = (k + 1) * 2.5 * scale;
        }
        m.CurveUnitU.point(UnitU);
        m.CurveUnitI.point(UnitI);
        core::CurveLastIndex.store(count - 1); // the newest point's index
    }

    // Red pixels (a thin line loses saturation in JPEG: clearly redder than green and blue).
    static int redPixels(const QImage &image)
    {
        const QImage img = image.convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                n += c.red() > c.green() + 60 && c.red() > c.blue() + 60;
            }
        return n;
    }
    static int bluePixelsRightOf(const QImage &image, int left)
    {
        const QImage img = image.convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = left; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                n += c.blue() > c.red() + 60 && c.blue() > c.green() + 60;
            }
        return n;
    }

    // The files the program stores beside the five: its notes (the figures) and the record
    // archive, converted from a spill file as the program's archive does.
    void addProgramExtras()
    {
        AddSeriesNotes(*storage, *fx.chart);
        const QString spill = MakeSpill(dir.path());
        QVERIFY(!spill.isEmpty());
        storage->addExtraFile(
            {QStringLiteral(".h5"),
             {},
             [spill](const QString &stem, const QString &dataPath, const formats::SeriesCurve &) {
                 const archive::ConvertResult c =
                     archive::SpillToH5(spill, SeriesStorage::fileName(dataPath, stem, ".h5"), 0);
                 return SeriesStorage::FileResult{c.ok, c.errorNumber, c.error};
             }});
    }

private slots:
    void init()
    {
        fx.setUp();
        QVERIFY(dir.isValid());
        QDir(dataPath()).removeRecursively();
        runtime::ReleaseProgramIni();
        QFile::remove(dir.filePath(QStringLiteral("TALVEK.INI")));
        runtime::SetProgramIniFile(dir.filePath(QStringLiteral("TALVEK.INI")));
        runtime::env().Datapath = dataPath();
        runtime::env().CsvExtension = QStringLiteral("csv");
        runtime::env().Default_NKStellen = 4;
        runtime::env().MyDatetimeFormat = QStringLiteral("DD.MM.YYYY hh:mm:ss");
        runtime::SetListSeparator(u';');

        panel = std::make_unique<QWidget>();
        TopPanel = new QFrame(panel.get());
        TopPanel->setFocusPolicy(Qt::StrongFocus);
        Testpfad = new QLineEdit(dir.path(), panel.get());
        Testheader = new QLineEdit(QStringLiteral("Probe 7"), panel.get());
        LfdNr = new QSpinBox(panel.get());
        LfdNr->setRange(1, 9999);
        LfdNr->setValue(12);
        panel->show();
        storage = std::make_unique<SeriesStorage>(
            fx.chart.get(), StorageFields{Testpfad, Testheader, LfdNr, TopPanel});
        setCurve(3);
    }

    void cleanup()
    {
        storage.reset();
        panel.reset();
        dialogs::HideBusy();
        runtime::ReleaseProgramIni();
        fx.tearDown();
    }

    void stem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("number");
        QTest::addColumn<QString>("stem");
        QTest::newRow("Probe 7, 12") << "Probe 7" << qint64(12) << "Probe 7_0012";
        QTest::newRow("four digits") << "A" << qint64(9999) << "A_9999";
        QTest::newRow("12345 keeps its first four") << "Probe 7" << qint64(12345) << "Probe 7_1234";
    }
    void stem()
    {
        QFETCH(QString, name);
        QFETCH(qint64, number);
        QFETCH(QString, stem);
        QCOMPARE(SeriesStem(name, number), stem);
    }

    // The whole store with the title question: five files with their content, the next
    // number, the INI keys, Editing only while it runs, the display live again.
    void storeWritesFiveFiles()
    {
        DialogAnswers answers;
        answers.text(QStringLiteral("Varistor 3"));
        storage->SpeichernbtnClick();
        QCOMPARE(answers.prompts, QStringList{QStringLiteral("Titel für diesen Test")});
        QCOMPARE(answers.editingWhileOpen, QList<bool>{true});
        QCOMPARE(answers.unexpected, 0);
        QCOMPARE(files(), (QStringList{"Probe 7_0012.crv", "Probe 7_0012.csv", "Probe 7_0012.jpg",
                                       "Probe 7_0012.xls", "Probe 7_0012xy.jpg"}));
        QCOMPARE(storage->stem(), QStringLiteral("Probe 7_0012"));

        const QByteArray crv = readAll(file("Probe 7_0012.crv"));
        QVERIFY(crv.contains("\r\nTOPIC  Varistor 3\r\n"));
        QVERIFY(crv.contains("\r\nCOUNT  3\r\n"));
        QVERIFY(crv.contains("\r\n7,500000E+2\t7,500000E-6\r\n"));
        QCOMPARE(readAll(file("Probe 7_0012.csv")),
                 QByteArray("U (kV);I (\xB5"
                            "A)\r\n0,25000000;2,50000000\r\n0,50000000;5,00000000\r\n"
                            "0,75000000;7,50000000\r\n"));
        const XlsReadBack xls = ReadXls(file("Probe 7_0012.xls"));
        QCOMPARE(xls.openResult, FREEXL_OK);
        QCOMPARE(xls.rows, 4u);
        QCOMPARE(xls.cells[3][1], QVariant(7.5));

        for (const char *name : {"Probe 7_0012.jpg", "Probe 7_0012xy.jpg"}) {
            const QImage img(file(QString::fromLatin1(name)), "JPEG");
            QCOMPARE(img.size(), PictureSize);
            // White page: the corners are white (JPEG allows a little noise).
            QVERIFY(qGray(img.pixel(2, 2)) > 245);
        }
        QCOMPARE(fx.chart->titleLines(),
                 (QStringList{"Test  : Varistor 3", "Datei : Probe 7_0012"}));

        QCOMPARE(LfdNr->value(), 13);
        QCOMPARE(iniValue(QStringLiteral("LetzterVersuchsPfad")), dir.path() + "/Probe 7");
        QCOMPARE(iniValue(QStringLiteral("LetzteVersuchsNr")), QStringLiteral("13"));
        QVERIFY(!core::Editing.load());
        QVERIFY(core::LiveDisplay.load());
        QVERIFY(!fx.chart->titleVisible());
        QVERIFY(fx.chart->seriesVisible(core::ChartSeries::XY));
        QVERIFY(!dialogs::BusyForm() || !dialogs::BusyForm()->isVisible());
        QCOMPARE(storage->testTitle(), QStringLiteral("Varistor 3"));
    }

    // The curve picture shows the characteristic curve in blue without the trajectory.
    void curvePictureIsBlueOnWhite()
    {
        settings::programSettings().Titeleingeben = false;
        setCurve(40, 0.1);
        storage->SpeichernbtnClick();
        const QImage img =
            QImage(file("Probe 7_0012.jpg"), "JPEG").convertToFormat(QImage::Format_RGB32);
        int blue = 0, white = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // A thin line loses saturation in JPEG; clearly bluer than red and green.
                blue += c.blue() > c.red() + 60 && c.blue() > c.green() + 60;
                white += c.red() > 240 && c.green() > 240 && c.blue() > 240;
            }
        QVERIFY2(blue > 50, qPrintable(QString::number(blue)));
        QVERIFY(white > img.width() * img.height() / 2);
    }

    void consecutiveNumbers()
    {
        settings::programSettings().Titeleingeben = false;
        storage->SpeichernbtnClick();
        storage->SpeichernbtnClick();
        QVERIFY(QFile::exists(file("Probe 7_0012.crv")));
        QVERIFY(QFile::exists(file("Probe 7_0013.crv")));
        QCOMPARE(LfdNr->value(), 14);
        QCOMPARE(fx.chart->titleLines(), QStringList{"Test : Probe 7_0013"});
    }

    void cancelledQuestionWritesNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("name question") << "";
        QTest::newRow("title question") << "Probe 7";
    }
    void cancelledQuestionWritesNothing()
    {
        QFETCH(QString, name);
        Testheader->setText(name);
        runtime::ParamWriteInteger(QStringLiteral("Programm"), QStringLiteral("LetzteVersuchsNr"),
                                   12);
        const QStringList iniBefore = runtime::ProgramIniContentLines();
        DialogAnswers answers;
        answers.cancel();
        storage->SpeichernbtnClick();
        QCOMPARE(answers.prompts.size(), 1);
        QCOMPARE(answers.editingWhileOpen, QList<bool>{true});
        QVERIFY(!QDir(dataPath()).exists() || files().isEmpty());
        QCOMPARE(LfdNr->value(), 12);
        QCOMPARE(runtime::ProgramIniContentLines(), iniBefore);
        QVERIFY(!core::Editing.load());
    }

    // The name question fills the empty field; a name holding a folder is refused.
    void askedName()
    {
        settings::programSettings().Titeleingeben = false;
        Testheader->clear();
        DialogAnswers answers;
        answers.text(QStringLiteral("  Diode 2  ")).text(QStringLiteral("../weg"));
        storage->SpeichernbtnClick();
        QCOMPARE(answers.prompts, QStringList{QStringLiteral("Dateiname für diesen Test")});
        QCOMPARE(Testheader->text(), QStringLiteral("Diode 2"));
        QVERIFY(QFile::exists(file("Diode 2_0012.csv")));

        Testheader->clear();
        storage->SpeichernbtnClick();
        QVERIFY(dialogs::MsgWindow() && dialogs::MsgWindow()->text().contains("../weg"));
        QVERIFY(!QFile::exists(dir.filePath("weg_0013.csv")));
        QCOMPARE(LfdNr->value(), 13);
    }

    // Declining one overwrite leaves that file as it was; the others are rewritten.
    void declinedOverwrite()
    {
        settings::programSettings().Titeleingeben = false;
        settings::programSettings().DateiAutomatik = false;
        storage->SpeichernbtnClick();
        QFile crv(file("Probe 7_0012.crv"));
        QVERIFY(crv.open(QIODevice::Append));
        crv.write("operator's note\r\n");
        crv.close();
        const QByteArray crvBefore = readAll(crv.fileName());
        setCurve(2);

        DialogAnswers answers;
        answers.yes().no().yes().yes().yes();
        storage->SpeichernbtnClick();
        QCOMPARE(answers.prompts.size(), 5);
        QVERIFY(answers.prompts[1].contains(file("Probe 7_0012.crv")));
        QVERIFY(answers.prompts[1].endsWith("<BR>existiert bereits. Überschreiben ?"));
        QCOMPARE(answers.editingWhileOpen, (QList<bool>{true, true, true, true, true}));
        QCOMPARE(readAll(crv.fileName()), crvBefore);
        QCOMPARE(readAll(file("Probe 7_0012.csv")).count("\r\n"), 3);
        QCOMPARE(ReadXls(file("Probe 7_0012.xls")).rows, 3u);

        // Without FragenBeimÜberschreiben nothing is asked.
        storage->setAskBeforeOverwrite(false);
        DialogAnswers none;
        storage->SpeichernbtnClick();
        QVERIFY(none.prompts.isEmpty());
        QVERIFY(readAll(crv.fileName()) != crvBefore);
    }

    void switchedOffFiles()
    {
        settings::ProgramSettings &ps = settings::programSettings();
        ps.Titeleingeben = false;
        ps.KennlinieAnzeigen = false;
        storage->SpeichernbtnClick();
        QCOMPARE(files(), (QStringList{"Probe 7_0012.crv", "Probe 7_0012.csv", "Probe 7_0012.xls",
                                       "Probe 7_0012xy.jpg"}));
        ps.SpeichernalsXLS = ps.SpeichernalsCRV = ps.SpeichernalsCSV = false;
        ps.SpeichernletztesBild = false;
        ps.KennlinieAnzeigen = true;
        runtime::env().CsvExtension = QStringLiteral("txt");
        ps.SpeichernalsCSV = true;
        storage->SpeichernbtnClick();
        QVERIFY(QFile::exists(file("Probe 7_0013.txt")));
        QVERIFY(QFile::exists(file("Probe 7_0013.jpg")));
        QVERIFY(!QFile::exists(file("Probe 7_0013.crv")));
        QVERIFY(!QFile::exists(file("Probe 7_0013xy.jpg")));
    }

    void emptyCurve()
    {
        settings::programSettings().Titeleingeben = false;
        setCurve(0);
        core::CurveLastIndex.store(-1);
        storage->SpeichernbtnClick();
        QVERIFY(readAll(file("Probe 7_0012.crv")).contains("\r\nCOUNT  -1\r\n"));
        QCOMPARE(readAll(file("Probe 7_0012.csv")), QByteArray("U (kV);I (\xB5"
                                                               "A)\r\n"));
        QCOMPARE(ReadXls(file("Probe 7_0012.xls")).rows, 1u);
        QCOMPARE(QImage(file("Probe 7_0012.jpg")).size(), PictureSize);
    }

    // A file that cannot be written is reported by name; the rest of the store goes on.
    void failedWriteIsReported_data()
    {
        QTest::addColumn<QString>("blocked");
        QTest::newRow("curve file") << "Probe 7_0012.crv";
        QTest::newRow("curve picture") << "Probe 7_0012.jpg";
    }
    void failedWriteIsReported()
    {
        QFETCH(QString, blocked);
        settings::programSettings().Titeleingeben = false;
        // A folder under the file's name: the rename into place fails.
        QVERIFY(QDir().mkpath(file(blocked)));
        storage->setAskBeforeOverwrite(false);
        storage->SpeichernbtnClick();
        QVERIFY(dialogs::MsgWindow());
        QVERIFY(dialogs::MsgWindow()->text().contains(file(blocked)));
        QVERIFY(QFile::exists(file("Probe 7_0012.csv")));
        QVERIFY(QFile::exists(file("Probe 7_0012xy.jpg")));
        QCOMPARE(LfdNr->value(), 13);
        // The display is back whatever failed.
        QVERIFY(core::LiveDisplay.load());
        QVERIFY(fx.chart->seriesVisible(core::ChartSeries::XY));
        QVERIFY(!fx.chart->titleVisible());
        QVERIFY(!dialogs::BusyForm()->isVisible());
        // No temp file is left behind.
        QCOMPARE(QDir(dataPath())
                     .entryList(QStringList{"*" + QLatin1String(runtime::TempFileMarker) + "*"},
                                QDir::Files | QDir::Hidden),
                 QStringList());
    }

    // A full data disk: the store ends at the first file that finds no room, and one message
    // (on screen and in the log) names every file missing and those written; the test number
    // stays and the series is not counted as stored; no temp file and no half file is left.
    // The disk may also fill while the store runs (another writer): the files beside the five
    // are missing then, told in the same one message. Once there is room the same store works.
    void fullDisk_data()
    {
        QTest::addColumn<int>("roomKib");
        QTest::addColumn<QString>("fullAfter"); // the disk fills once this file is written
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QString>("message");
        const QStringList five{"Probe 7_0012.crv", "Probe 7_0012.csv", "Probe 7_0012.jpg",
                               "Probe 7_0012.xls", "Probe 7_0012xy.jpg"};
        QTest::newRow("no room")
            << 0 << QString() << QStringList()
            << "Kein Platz auf dem Datenträger: Messreihe Probe 7_0012 nicht "
               "gespeichert (fehlt: .xls .crv .csv .jpg xy.jpg "
               "_kennwerte.ini _comp.ini .h5) im Ordner %1\r\nPlatz schaffen und "
               "erneut speichern.";
        QTest::newRow("room for the small files")
            << 24 << QString()
            << QStringList{"Probe 7_0012.crv", "Probe 7_0012.csv", "Probe 7_0012.xls"}
            << "Kein Platz auf dem Datenträger: Messreihe Probe 7_0012 nicht gespeichert (fehlt: "
               ".jpg xy.jpg _kennwerte.ini _comp.ini .h5; geschrieben: .xls .crv .csv) im Ordner "
               "%1\r\nPlatz schaffen und erneut speichern.";
        QTest::newRow("full after the five")
            << -1 << QString("xy.jpg") << five
            << "Kein Platz auf dem Datenträger: Messreihe Probe "
               "7_0012 nicht gespeichert (fehlt: _kennwerte.ini "
               "_comp.ini .h5; geschrieben: .xls .crv .csv .jpg xy.jpg) im "
               "Ordner %1\r\nPlatz schaffen und erneut speichern.";
        // The notes fit, the archive does not: the library's own writes meet the full disk.
        QTest::newRow("full after the notes")
            << -1 << QString("_comp.ini")
            << QStringList{"Probe 7_0012.crv",      "Probe 7_0012.csv",
                           "Probe 7_0012.jpg",      "Probe 7_0012.xls",
                           "Probe 7_0012_comp.ini", "Probe 7_0012_kennwerte.ini",
                           "Probe 7_0012xy.jpg"}
            << "Kein Platz auf dem Datenträger: Messreihe Probe 7_0012 nicht gespeichert (fehlt: "
               ".h5; geschrieben: .xls .crv .csv .jpg xy.jpg _kennwerte.ini _comp.ini) im Ordner "
               "%1\r\nPlatz schaffen und erneut speichern.";
    }
    void fullDisk()
    {
        QFETCH(int, roomKib);
        QFETCH(QString, fullAfter);
        QFETCH(QStringList, written);
        QFETCH(QString, message);
        smallfs::SmallFs fs(1024);
        QVERIFY2(fs.error().isEmpty(), qPrintable(fs.error()));
        const QString data = fs.filePath(QStringLiteral("Daten"));
        QVERIFY(QDir().mkpath(data));
        runtime::env().Datapath = data;
        settings::programSettings().Titeleingeben = false;
        storage->setAskBeforeOverwrite(false);
        const LogCapture log(dir.filePath(QStringLiteral("log")));
        addProgramExtras();
        QSignalSpy stored(storage.get(), &SeriesStorage::seriesStored);
        if (roomKib >= 0) {
            QVERIFY(fs.fill());
            if (roomKib > 0) QVERIFY(fs.leaveRoom(roomKib));
        }
        bool filled = false;
        const auto filler =
            connect(storage.get(), &SeriesStorage::fileWritten, [&](const QString &f) {
                if (!fullAfter.isEmpty() && f.endsWith(fullAfter)) filled = fs.fill();
            });
        storage->SpeichernbtnClick();
        disconnect(filler);
        QCOMPARE(filled, !fullAfter.isEmpty());
        QCOMPARE(QDir(data).entryList(QDir::Files | QDir::Hidden, QDir::Name), written);
        // One message for the one store, on screen and in the log (its line breaks as spaces).
        QCOMPARE(log.errors(), QStringList{message.arg(data).replace("\r\n", "  ")});
        QVERIFY(dialogs::MsgWindow());
        QCOMPARE(dialogs::MsgWindow()->text(), message.arg(data));
        QCOMPARE(LfdNr->value(), 12);
        QCOMPARE(stored.count(), 0);

        fs.makeRoom();
        storage->SpeichernbtnClick();
        QCOMPARE(stored.count(), 1);
        QCOMPARE(LfdNr->value(), 13);
        QCOMPARE(QDir(data).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{"Probe 7_0012.crv", "Probe 7_0012.csv", "Probe 7_0012.h5",
                              "Probe 7_0012.jpg", "Probe 7_0012.xls", "Probe 7_0012_comp.ini",
                              "Probe 7_0012_kennwerte.ini", "Probe 7_0012xy.jpg"}));
        QCOMPARE(ReadXls(data + "/Probe 7_0012.xls").rows, 4u); // titles and three points
        QCOMPARE(log.errors().size(), 1);
    }

    // Files of their own beside the series: written after the five from the same copy of the
    // curve, asked for like them before an existing one is replaced, skipped when not wanted.
    void extraFilesFollow()
    {
        settings::programSettings().Titeleingeben = false;
        settings::programSettings().DateiAutomatik = false;
        QStringList calls;
        storage->addExtraFile(
            {QStringLiteral("_x.ini"),
             {},
             [&](const QString &stem, const QString &path, const formats::SeriesCurve &c) {
                 // After the five: the last of them is there.
                 calls << stem + u'@' + path + u'#' + QString::number(c.points()) +
                              (QFile::exists(file(stem + "xy.jpg")) ? "" : " ohne xy.jpg");
                 QFile f(file(stem + "_x.ini"));
                 const bool ok =
                     f.open(QIODevice::WriteOnly) && f.write(QByteArray::number(c.points())) > 0;
                 return SeriesStorage::FileResult{ok, 0, {}};
             }});
        storage->addExtraFile({QStringLiteral("_nie.ini"),
                               [](const formats::SeriesCurve &) { return false; },
                               [&](const QString &, const QString &, const formats::SeriesCurve &) {
                                   calls << QStringLiteral("nie");
                                   return SeriesStorage::FileResult{};
                               }});
        storage->SpeichernbtnClick();
        QCOMPARE(calls, QStringList{"Probe 7_0012@" + dataPath() + u'#' + QStringLiteral("3")});

        // The same name again with another curve: the operator keeps the old note.
        setCurve(2);
        DialogAnswers answers;
        answers.yes().yes().yes().yes().yes().no();
        storage->SpeichernbtnClick();
        QCOMPARE(answers.prompts.size(), 6);
        QVERIFY(answers.prompts[5].contains(file("Probe 7_0012_x.ini")));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(readAll(file("Probe 7_0012_x.ini")), QByteArray("3"));
    }

    // The curve as the acquisition thread builds it, record by record, the last record being
    // the one that stopped the series (the highest of the ramp): every file ends with its
    // maximum point, and a series of one record stores that one row.
    void newestPointStored_data()
    {
        QTest::addColumn<QList<QPointF>>("records"); // each record's maximum (kV, µA)
        QTest::addColumn<QByteArray>("csvLast");
        QTest::addColumn<QByteArray>("crvLast");
        QTest::addColumn<QByteArray>("crvCount");
        QTest::addColumn<double>("xlsLastU");
        QTest::addColumn<double>("xlsLastI");
        QTest::newRow("ramp stopped at the limit")
            << QList<QPointF>{{0.1, 1.0}, {0.2, 2.0}, {0.3, 3.0}, {0.9, 9.0}}
            << QByteArray("0,90000000;9,00000000") << QByteArray("9,000000E+2\t9,000000E-6")
            << QByteArray("4") << 0.9 << 9.0;
        QTest::newRow("one record")
            << QList<QPointF>{{0.5, 4.25}} << QByteArray("0,50000000;4,25000000")
            << QByteArray("5,000000E+2\t4,250000E-6") << QByteArray("1") << 0.5 << 4.25;
    }
    void newestPointStored()
    {
        QFETCH(QList<QPointF>, records);
        QFETCH(QByteArray, csvLast);
        QFETCH(QByteArray, crvLast);
        QFETCH(QByteArray, crvCount);
        QFETCH(double, xlsLastU);
        QFETCH(double, xlsLastI);
        settings::programSettings().Titeleingeben = false;
        core::CurveLastIndex.store(-1); // series start
        core::CurveWriter writer;
        for (const QPointF &p : records) {
            const core::CurveWriter::Result r = writer.append(p.x(), p.y(), 50);
            QVERIFY(r.stored);
            core::publishSampleSet(core::nextSampleSlot(), r.next, r.seen);
        }
        // The series is as it ends at the limit: its newest point is the stopping record's.
        QCOMPARE(core::CurveLastIndex.load(), int(records.size()) - 1);
        const int rows = int(records.size());

        storage->SpeichernbtnClick();
        const QList<QByteArray> csv = readAll(file("Probe 7_0012.csv")).split('\n');
        QCOMPARE(csv.size(), rows + 2); // title, rows, nothing after the last CR LF
        QCOMPARE(csv.value(rows), csvLast + '\r');
        const QByteArray crv = readAll(file("Probe 7_0012.crv"));
        QVERIFY(crv.contains("\r\nCOUNT  " + crvCount + "\r\n"));
        QVERIFY2(crv.endsWith("\r\n" + crvLast + "\r\n\r\nEND\r\n"), crv.right(80).constData());
        const XlsReadBack xls = ReadXls(file("Probe 7_0012.xls"));
        QCOMPARE(xls.rows, unsigned(rows + 1));
        QCOMPARE(xls.cells.value(rows).value(0), QVariant(xlsLastU));
        QCOMPARE(xls.cells.value(rows).value(1), QVariant(xlsLastI));
        if (rows > 1) {
            // The ramp's last step (0.3 kV to 0.9 kV) is the only part of the curve in the
            // picture's right half: it is drawn only with the newest point.
            const QImage jpg(file("Probe 7_0012.jpg"), "JPEG");
            QCOMPARE(jpg.size(), PictureSize);
            const int right = bluePixelsRightOf(jpg, PictureSize.width() / 2);
            QVERIFY2(right > 20, qPrintable(QString::number(right)));
        }
    }

    // The curve picture leaves the trajectory out; the picture of the display keeps it. The
    // trajectory is red here (fast pen, no shading), nothing else in the pictures is.
    void trajectoryOnlyInTheDisplayPicture()
    {
        settings::ProgramSettings &ps = settings::programSettings();
        ps.Titeleingeben = false;
        ps.Helligkeitverwenden = false;
        ps.FarbeFastpen = ps.FarbeDCansteigend = 255;
        ps.FarbeGrenzwerte = 8421504;
        fx.chart->ApplyChartSettings();
        // A trajectory that crosses the chart away from the curve (4 µA at 1 kV).
        ChartFixture::fillRamp(0, 600, 1.0, 4.0);
        ChartFixture::publish(0, core::CurveLastIndex.load());
        fx.chart->PlotStep();
        const int onScreen = redPixels(fx.chart->renderImage(PictureSize));
        QVERIFY2(onScreen > 300, qPrintable(QString::number(onScreen)));

        storage->SpeichernbtnClick();
        const QImage curve(file("Probe 7_0012.jpg"), "JPEG");
        const QImage display(file("Probe 7_0012xy.jpg"), "JPEG");
        QCOMPARE(curve.size(), PictureSize);
        QCOMPARE(display.size(), PictureSize);
        const int inCurve = redPixels(curve), inDisplay = redPixels(display);
        QVERIFY2(inCurve < 5, qPrintable(QString::number(inCurve)));
        QVERIFY2(inDisplay > 300, qPrintable(QString::number(inDisplay)));
        // The display picture also shows the curve itself (blue on white).
        QVERIFY(bluePixelsRightOf(display, 0) > 20);
    }

    // The curve file's date is DD.MM.YYYY whatever the station's date-time format holds.
    void crvDateIsShortDate_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("default") << "DD.MM.YYYY hh:mm:ss";
        QTest::newRow("ISO") << "YYYY-MM-DD hh:mm:ss";
        QTest::newRow("US") << "MM/DD/YY";
        QTest::newRow("time first") << "hh:mm DD.MM.YYYY";
        QTest::newRow("empty") << "";
    }
    void crvDateIsShortDate()
    {
        QFETCH(QString, format);
        settings::programSettings().Titeleingeben = false;
        runtime::env().MyDatetimeFormat = format;
        const QDate before = QDate::currentDate();
        storage->SpeichernbtnClick();
        const QDate after = QDate::currentDate();
        const QByteArray crv = readAll(file("Probe 7_0012.crv"));
        const qsizetype at = crv.indexOf("\r\nDATE   ");
        QVERIFY(at > 0);
        const QByteArray line = crv.mid(at + 2, crv.indexOf("\r\n", at + 2) - at - 2);
        QVERIFY2(QRegularExpression(QStringLiteral("^DATE   \\d\\d\\.\\d\\d\\.\\d\\d\\d\\d$"))
                     .match(QString::fromLatin1(line))
                     .hasMatch(),
                 line.constData());
        const QDate written = QDate::fromString(QString::fromLatin1(line.mid(7)), "dd.MM.yyyy");
        QVERIFY(written == before || written == after);
    }

    // After a store the message line says what was written, under which stem and where; a
    // failed file's message is not replaced by it.
    void storedNotice_data()
    {
        QTest::addColumn<QString>("only");    // the one file type left on; empty: all
        QTest::addColumn<QString>("blocked"); // a file that cannot be written
        QTest::addColumn<QString>("notice");
        QTest::newRow("all five") << ""
                                  << ""
                                  << "Messreihe gespeichert: Probe 7_0012 "
                                     "(.xls .crv .csv .jpg xy.jpg) im Ordner %1";
        QTest::newRow("CSV only") << "csv"
                                  << ""
                                  << "Messreihe gespeichert: Probe 7_0012 (.csv) im Ordner %1";
        QTest::newRow("none on") << "none"
                                 << ""
                                 << "Keine Datei gespeichert: Probe 7_0012 im Ordner %1";
        QTest::newRow("curve file failed")
            << ""
            << "Probe 7_0012.crv"
            << "Die Datei %1/Probe 7_0012.crv\r\nkonnte nicht gespeichert werden.";
    }
    void storedNotice()
    {
        QFETCH(QString, only);
        QFETCH(QString, blocked);
        QFETCH(QString, notice);
        settings::ProgramSettings &ps = settings::programSettings();
        ps.Titeleingeben = false;
        if (!only.isEmpty()) {
            ps.SpeichernalsXLS = ps.SpeichernalsCRV = ps.SpeichernalsJpg = false;
            ps.SpeichernletztesBild = false;
            ps.SpeichernalsCSV = only == QStringLiteral("csv");
        }
        if (!blocked.isEmpty()) QVERIFY(QDir().mkpath(file(blocked)));
        storage->setAskBeforeOverwrite(false);
        if (dialogs::MsgWindow()) dialogs::MsgWindow()->setMessage(dialogs::MsgKind::Info, {});
        storage->SpeichernbtnClick();
        QCOMPARE(LfdNr->value(), 13); // the store ran to its end
        QVERIFY(dialogs::MsgWindow());
        QCOMPARE(dialogs::MsgWindow()->text(), notice.arg(dataPath()));
    }

    void testpfadAfterDialog()
    {
        const QString chosen = dir.filePath(QStringLiteral("Neu"));
        QVERIFY(QDir().mkpath(chosen));
        Testpfad->setText(chosen);
        storage->TestpfadAfterDialog(chosen + u'/');
        QCOMPARE(runtime::env().Datapath, chosen);
        QCOMPARE(iniValue(QStringLiteral("DataPath")), chosen);
        QCOMPARE(iniValue(QStringLiteral("LetzterVersuchsPfad")), chosen + "/Probe 7");
        QCOMPARE(iniValue(QStringLiteral("LetzteVersuchsNr")), QStringLiteral("12"));

        storage->TestpfadAfterDialog(dir.filePath(QStringLiteral("fehlt")));
        QCOMPARE(runtime::env().Datapath, chosen);
        QVERIFY(
            dialogs::MsgWindow()->text().contains(QStringLiteral("konnte nicht erstellt werden")));
    }
};

QTEST_MAIN(TstSeriesStorage)
#include "tst_seriesstorage.moc"
