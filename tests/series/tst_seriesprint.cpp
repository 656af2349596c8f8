// Printing through the real print system: a CUPS daemon with a CUPS-PDF queue as the default
// printer (scripts/test starts it and sets VRT_CUPS_PDF=1). The PDF that the queue makes is
// checked with poppler: one landscape page, what is drawn in which colour. (Its text cannot be
// read back: CUPS-PDF turns the page's text into a bitmap font without a usable text mapping,
// pdftotext gives dingbats; the title is checked at the moment the page is painted.)
#include "chart/inicolor.h"
#include "dialogs/msgapi.h"
#include "dialogs/msgwindow.h"
#include "series/seriesprinter.h"
#include "support_chartfixture.h"
#include "support_dialoganswers.h"

#include <QDir>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <cstdio>

using namespace charttest;

namespace
{
constexpr QRgb TraceColour = qRgb(200, 100, 0);

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000)) return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QString pdfFolder()
{
    return QDir::homePath() + QStringLiteral("/PDF");
}

QStringList pdfs()
{
    return QDir(pdfFolder()).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
}

// Whether the rising curve lies across the paper's long side: on a page printed in
// landscape the rising curve (bottom left to top right on screen) runs along the long edge,
// whether the print system hands back a landscape page or a portrait page with the content
// turned by a quarter (which turns the curve's slope sign in image coordinates).
bool landscapeLayout(const QImage &img)
{
    double sx = 0, sy = 0, sxy = 0, n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            if (p.blue() > p.red() + 60 && p.blue() > p.green() + 60) {
                sx += x;
                sy += y;
                sxy += double(x) * y;
                n += 1;
            }
        }
    if (n < 10) return false;
    const double cov = sxy / n - (sx / n) * (sy / n);
    return img.width() > img.height() ? cov < 0 : cov > 0;
}

// Pixels near a colour (the rasteriser smooths edges).
int near(const QImage &img, const QColor &c, int tolerance = 40)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            n += qAbs(p.red() - c.red()) < tolerance && qAbs(p.green() - c.green()) < tolerance &&
                 qAbs(p.blue() - c.blue()) < tolerance;
        }
    return n;
}
} // namespace

class TstSeriesPrint : public QObject, ChartFixture
{
    Q_OBJECT
    QString title_;
    QStringList titleAtPrint_;
    bool havePrinter_ = false;
    std::unique_ptr<QFrame> topPanel_;
    std::unique_ptr<series::SeriesPrinter> printer_;

    // Waits for the job to leave the queue and its PDF to be complete; the new file's path.
    QString waitForPdf(const QStringList &before)
    {
        QString found;
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            QStringList now = pdfs();
            for (const QString &b : before)
                now.removeAll(b);
            if (!now.isEmpty() &&
                run(QStringLiteral("lpstat"), {QStringLiteral("-o")}).trimmed().isEmpty() &&
                QFileInfo(pdfFolder() + u'/' + now.first()).size() > 0) {
                found = pdfFolder() + u'/' + now.first();
                break;
            }
            QTest::qWait(50);
        }
        return found;
    }

    QImage rendered(const QString &pdf)
    {
        const QString out = QDir::temp().filePath(
            QStringLiteral("vrt-print-%1").arg(QCoreApplication::applicationPid()));
        run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-png"),
             QStringLiteral("-singlefile"), pdf, out});
        QImage img(out + QStringLiteral(".png"));
        QFile::remove(out + QStringLiteral(".png"));
        return img.convertToFormat(QImage::Format_RGB32);
    }

private slots:
    void initTestCase()
    {
        havePrinter_ = !QPrinterInfo::defaultPrinter().isNull();
        if (!havePrinter_ && qEnvironmentVariableIntValue("VRT_CUPS_PDF") == 1)
            QFAIL("scripts/test started CUPS but there is no default printer");
    }

    // Without a default printer: one clear message, no question, the display goes on.
    void noDefaultPrinter()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CUPS_SERVER"),
                   QDir::temp().filePath(QStringLiteral("no-cups-here.sock")));
        env.insert(QStringLiteral("VRT_PRINT_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(out.contains(QStringLiteral("Es ist kein Standarddrucker eingerichtet.")),
                 qPrintable(out));
    }

    void init()
    {
        if (!havePrinter_ && QByteArray(QTest::currentTestFunction()) != "noDefaultPrinter")
            QSKIP("no default printer: run through scripts/test (CUPS with a CUPS-PDF queue)");
        setUp();
        settings::programSettings().FarbeFastpen = chart::ToIniColor(QColor(TraceColour));
        chart->ApplyChartSettings();
        // A record with its limit corner, and a curve of three points.
        fillRamp(0, 3438, 1, 10);
        publish(0);
        chart->PlotStep();
        core::TMaxwerte &m = core::buffers().Maxwerte;
        for (int k = 0; k < 20; ++k) {
            m.CurveU[size_t(k)] = 0.05 * (k + 1);
            m.CurveI[size_t(k)] = 0.4 * (k + 1);
        }
        core::CurveLastIndex.store(19); // the newest of the 20 points
        chart->ShowKennlinie();
        topPanel_ = std::make_unique<QFrame>();
        topPanel_->setFocusPolicy(Qt::StrongFocus);
        printer_ = std::make_unique<series::SeriesPrinter>(chart.get(), topPanel_.get(), &title_);
        // The title on the page: the chart's title lines while it is shown during the print.
        titleAtPrint_.clear();
        connect(printer_.get(), &series::SeriesPrinter::printed, this, [this] {
            titleAtPrint_ = chart->titleVisible() ? chart->titleLines() : QStringList();
        });
    }
    void cleanup()
    {
        printer_.reset();
        topPanel_.reset();
        tearDown();
    }

    void printsOneLandscapePage_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("trajectoryShown");
        QTest::newRow("aktuelles Bild") << 1 << true;
        QTest::newRow("Kennlinie") << 2 << false;
    }
    void printsOneLandscapePage()
    {
        QFETCH(int, choice);
        QFETCH(bool, trajectoryShown);
        chart->setPrintChoice(choice);
        const QStringList before = pdfs();
        QSignalSpy printed(printer_.get(), &series::SeriesPrinter::printed);
        DialogAnswers answers;
        answers.text(QStringLiteral("Druckprobe %1").arg(choice));
        printer_->PrintBtnClick();
        QCOMPARE(answers.prompts, QStringList{QStringLiteral("Titel für diesen Test")});
        QCOMPARE(printed.count(), 1);
        QCOMPARE(titleAtPrint_, QStringList{QStringLiteral("Druckprobe %1").arg(choice)});

        const QString pdf = waitForPdf(before);
        QVERIFY2(!pdf.isEmpty(), "no PDF from the CUPS-PDF queue");
        const QString info = run(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))),
                 qPrintable(info));
        const QImage page = rendered(pdf);
        QVERIFY(landscapeLayout(page));
        // White page, the curve in blue; trajectory and limit lines only on the current picture.
        QVERIFY(near(page, Qt::white, 10) > page.width() * page.height() / 2);
        QVERIFY(near(page, QColor(0, 0, 255), 60) > 20);
        const int trace = near(page, QColor(TraceColour));
        const int limits = near(page, QColor(255, 0, 0), 60);
        if (trajectoryShown) {
            QVERIFY(trace > 20);
            QVERIFY(limits > 20);
        } else {
            QCOMPARE(trace, 0);
            QCOMPARE(limits, 0);
        }
        QFile::remove(pdf);

        // The screen comes back: colours, series, no title, live display, portrait printer.
        QVERIFY(core::LiveDisplay.load());
        QVERIFY(!chart->titleVisible());
        QVERIFY(chart->seriesVisible(core::ChartSeries::XY));
        QVERIFY(chart->seriesVisible(core::ChartSeries::Grenzen));
        QCOMPARE(printer_->printer()->pageLayout().orientation(), QPageLayout::Portrait);
    }

    void nothingPrinted_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("asked");
        QTest::newRow("no choice yet") << 0 << false;
        QTest::newRow("title question cancelled") << 1 << true;
    }
    void nothingPrinted()
    {
        QFETCH(int, choice);
        QFETCH(bool, asked);
        chart->setPrintChoice(choice);
        QSignalSpy printed(printer_.get(), &series::SeriesPrinter::printed);
        DialogAnswers answers;
        answers.cancel();
        printer_->PrintBtnClick();
        QCOMPARE(answers.prompts.size(), asked ? 1 : 0);
        QCOMPARE(printed.count(), 0);
        QVERIFY(core::LiveDisplay.load());
        QVERIFY(!chart->titleVisible());
    }

    // Without Titeleingeben nothing is asked and the page has no title.
    void noTitleQuestion()
    {
        settings::programSettings().Titeleingeben = false;
        title_ = QStringLiteral("Alter Titel");
        chart->setPrintChoice(2);
        const QStringList before = pdfs();
        QSignalSpy printed(printer_.get(), &series::SeriesPrinter::printed);
        DialogAnswers answers;
        printer_->PrintBtnClick();
        QVERIFY(answers.prompts.isEmpty());
        QCOMPARE(printed.count(), 1);
        const QString pdf = waitForPdf(before);
        QVERIFY(!pdf.isEmpty());
        QVERIFY(titleAtPrint_.isEmpty()); // taken when the page was painted (printed fired)
        QFile::remove(pdf);
    }
};

// The child of noDefaultPrinter: prints with no print system reachable and reports.
static int noDefaultPrinterChild()
{
    ChartFixture fx;
    fx.setUp(false);
    QString title;
    QFrame top;
    series::SeriesPrinter printer(fx.chart.get(), &top, &title);
    bool asked = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            asked = true;
            d->reject();
        }
    });
    probe.start(10);
    fx.chart->setPrintChoice(1);
    printer.PrintBtnClick();
    const bool ok = !asked && core::LiveDisplay.load() && dialogs::MsgWindow();
    std::printf("%s\n", dialogs::MsgWindow() ? qPrintable(dialogs::MsgWindow()->text()) : "-");
    fx.tearDown();
    return ok ? 0 : 1;
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("VRT_PRINT_CHILD")) return noDefaultPrinterChild();
    TstSeriesPrint t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_seriesprint.moc"
