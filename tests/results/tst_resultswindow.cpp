// The results window over a database of known rows: what each filter selects and the lot's
// figures (worked out by hand beside each row), the CSV export with the station's separators,
// a row's folder.
#include "results/resultscsv.h"
#include "results/resultsdb.h"
#include "results/resultswindow.h"
#include "runtime/formats.h"
#include "support_rows.h"

#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace results;

namespace
{
constexpr double None = Unknown;
const QString LotC = QStringLiteral("Los 'C'; \u03A9 \u8A66");

struct Seed {
    QString lot, at;
    double value, lower, upper;
    QString verdict;
};
// Lot A: 100 102 98 104 96 with limits 92..110; lot B: 10 20 without limits or verdict; lot C:
// one element, the newest row of all.
const Seed Seeds[] = {
    {QStringLiteral("A"), QStringLiteral("2026-01-10T10:00:00.000"), 100, 92, 110,
     QStringLiteral("i.O.")},
    {QStringLiteral("A"), QStringLiteral("2026-01-11T10:00:00.000"), 102, 92, 110,
     QStringLiteral("i.O.")},
    {QStringLiteral("A"), QStringLiteral("2026-01-12T10:00:00.000"), 98, 92, 110,
     QStringLiteral("n.i.O.")},
    {QStringLiteral("A"), QStringLiteral("2026-01-13T23:59:59.999"), 104, 92, 110,
     QStringLiteral("i.O.")},
    {QStringLiteral("A"), QStringLiteral("2026-01-14T00:00:00.000"), 96, 92, 110,
     QStringLiteral("\u2014")},
    {QStringLiteral("B"), QStringLiteral("2026-02-01T08:00:00.000"), 10, None, None,
     QStringLiteral("\u2014")},
    {QStringLiteral("B"), QStringLiteral("2026-02-01T09:00:00.000"), 20, None, None,
     QStringLiteral("\u2014")},
    {LotC, QStringLiteral("2026-03-01T12:00:00.000"), 500, None, None, QStringLiteral("i.O.")},
};
} // namespace

class TstResultsWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void filterAndFigures_data();
    void filterAndFigures();
    void csvExport();
    void rowFolder();

private:
    QTemporaryDir dir_;
    DatabaseConfig config_;
    ResultsWindow *window_ = nullptr;
};

void TstResultsWindow::initTestCase()
{
    config_.sqliteFile = dir_.filePath(QStringLiteral("Data/Ergebnisse.sqlite"));
    {
        QString problem;
        QSqlDatabase db = OpenSqlite(config_.sqliteFile, QStringLiteral("seed"), &problem);
        QVERIFY2(EnsureSchema(db, &problem), qPrintable(problem));
        int n = 0;
        for (const Seed &s : Seeds) {
            ResultRow r = SampleRow(s.lot, ++n);
            r.storedAt = s.at;
            r.uBeiIref = {s.value, s.lower, s.upper};
            r.verdict = s.verdict;
            QVERIFY2(InsertRow(db, r, &problem), qPrintable(problem));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
    window_ = new ResultsWindow(config_, dir_.filePath(QStringLiteral("Data")));
    window_->show();
    QVERIFY2(window_->problem().isEmpty(), qPrintable(window_->problem()));
    // The lots as stored, the hostile name among them.
    auto *lots = window_->findChild<QComboBox *>(QStringLiteral("Los"));
    QVERIFY(lots);
    QStringList names;
    for (int i = 1; i < lots->count(); ++i)
        names << lots->itemText(i);
    QCOMPARE(names, (QStringList{QStringLiteral("A"), QStringLiteral("B"), LotC}));
}

void TstResultsWindow::cleanupTestCase()
{
    delete window_;
}

void TstResultsWindow::filterAndFigures_data()
{
    QTest::addColumn<QString>("lot");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("passed");
    QTest::addColumn<int>("failed");
    QTest::addColumn<double>("yield");
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("sigma");
    QTest::addColumn<double>("cp");
    QTest::addColumn<double>("cpk");

    const QString y0 = QStringLiteral("2026-01-01"), y1 = QStringLiteral("2026-12-31");
    // Every lot: mean 1030 / 8 = 128.75; squares 167927.5 / 7 -> sigma 154.88590271; limits of
    // the newest row (lot C): none.
    QTest::newRow("every lot") << QString() << y0 << y1 << QString() << 8 << 4 << 1 << 80.0
                               << 128.75 << 154.88590271 << None << None;
    // Lot A: mean 100, sigma sqrt(40/4); Cp 18/(6 sigma), Cpk 8/(3 sigma).
    QTest::newRow("lot A") << QStringLiteral("A") << y0 << y1 << QString() << 5 << 3 << 1 << 75.0
                           << 100.0 << 3.16227766 << 0.94868330 << 0.84327404;
    // 11th to 13th, the last day whole (23:59:59.999 in, the 14th out): 102 98 104, mean
    // 101.33333333, sigma sqrt(18.66666667/2) = 3.05505046, Cp 18/18.33030278, Cpk
    // 8.66666667/9.16515139.
    QTest::newRow("lot A, three days")
        << QStringLiteral("A") << QStringLiteral("2026-01-11") << QStringLiteral("2026-01-13")
        << QString() << 3 << 2 << 1 << 66.66666667 << 101.33333333 << 3.05505046 << 0.98198051
        << 0.94561086;
    QTest::newRow("lot A, n.i.O. only")
        << QStringLiteral("A") << y0 << y1 << QStringLiteral("n.i.O.") << 1 << 0 << 1 << 0.0 << 98.0
        << None << None << None;
    QTest::newRow("lot without verdicts") << QStringLiteral("B") << y0 << y1 << QString() << 2 << 0
                                          << 0 << None << 15.0 << 7.07106781 << None << None;
    QTest::newRow("lot of one, hostile name")
        << LotC << y0 << y1 << QString() << 1 << 1 << 0 << 100.0 << 500.0 << None << None << None;
    QTest::newRow("dates without rows")
        << QString() << QStringLiteral("2026-05-01") << y1 << QString() << 0 << 0 << 0 << None
        << None << None << None << None;
}

static bool close(double actual, double expected)
{
    return std::isnan(expected) ? std::isnan(actual) : std::abs(actual - expected) < 1e-7;
}

void TstResultsWindow::filterAndFigures()
{
    QFETCH(QString, lot);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, verdict);
    RowFilter f;
    f.testName = lot;
    f.from = from;
    f.to = to;
    f.verdict = verdict;
    window_->setFilter(f);
    QVERIFY2(window_->problem().isEmpty(), qPrintable(window_->problem()));
    // The filter the window took is the one asked for.
    QCOMPARE(window_->filter().testName, lot);
    QCOMPARE(window_->filter().verdict, verdict);
    const analysis::LotStatistics &s = window_->statistics();
    QTEST(s.count, "count");
    QCOMPARE(int(window_->rows().size()), s.count);
    for (const ResultRow &r : window_->rows()) {
        if (!lot.isEmpty()) QCOMPARE(r.testName, lot);
        if (!verdict.isEmpty()) QCOMPARE(r.verdict, verdict);
    }
    QTEST(s.passed, "passed");
    QTEST(s.failed, "failed");
    QFETCH(double, yield);
    QFETCH(double, mean);
    QFETCH(double, sigma);
    QFETCH(double, cp);
    QFETCH(double, cpk);
    QVERIFY2(close(s.yieldPercent, yield), qPrintable(QString::number(s.yieldPercent)));
    QVERIFY2(close(s.mean, mean), qPrintable(QString::number(s.mean)));
    QVERIFY2(close(s.sigma, sigma), qPrintable(QString::number(s.sigma)));
    QVERIFY2(close(s.cp, cp), qPrintable(QString::number(s.cp)));
    QVERIFY2(close(s.cpk, cpk), qPrintable(QString::number(s.cpk)));
    // Every value is on the run chart; an undefined figure shows as a dash, never "nan".
    QCOMPARE(int(window_->values().size()), s.count);
    QCOMPARE(
        ResultsWindow::FormatValue(s.sigma, 2).contains(QStringLiteral("nan"), Qt::CaseInsensitive),
        false);
    if (std::isnan(sigma))
        QCOMPARE(ResultsWindow::FormatValue(s.sigma, 2), QStringLiteral("\u2014"));
}

void TstResultsWindow::csvExport()
{
    RowFilter f;
    f.from = QStringLiteral("2026-01-01");
    f.to = QStringLiteral("2026-12-31");
    f.testName = LotC;
    window_->setFilter(f);
    QCOMPARE(window_->statistics().count, 1);
    const QChar dec = runtime::DecimalSeparator(), list = runtime::ListSeparator();
    runtime::SetDecimalSeparator(u',');
    runtime::SetListSeparator(u';');
    const QString file = dir_.filePath(QStringLiteral("export.csv"));
    const bool written = window_->exportCsv(file);
    runtime::SetDecimalSeparator(dec);
    runtime::SetListSeparator(list);
    QVERIFY(written);
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 3); // header, the row, the empty rest after the last CR LF
    QVERIFY(lines[0].startsWith(QStringLiteral("station_host;station_folder;")));
    // The name holds the separator: quoted, and kept exactly.
    QVERIFY2(lines[1].contains(QStringLiteral(";\"Los 'C'; \u03A9 \u8A66\";")),
             qPrintable(lines[1]));
    // 1712,5 V maximum and 0,00081 A with the decimal comma; a missing value is an empty field.
    QVERIFY2(lines[1].contains(QStringLiteral(";1712,5;0,00081;")), qPrintable(lines[1]));
    QVERIFY2(lines[1].contains(QStringLiteral(";500;;;")), qPrintable(lines[1]));
}

void TstResultsWindow::rowFolder()
{
    ResultRow r = SampleRow(QStringLiteral("A"), 1);
    r.files = QStringList{QStringLiteral("Los/A_0001.xls")};
    QCOMPARE(window_->folderOf(r), dir_.filePath(QStringLiteral("Data/Los")));
}

QTEST_MAIN(TstResultsWindow)
#include "tst_resultswindow.moc"
