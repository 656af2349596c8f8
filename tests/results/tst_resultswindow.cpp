// The results window over a database of known rows: what each filter selects, the lot's
// figures, the histogram's bins and the run chart's lines (worked out by hand beside each row),
// the CSV export with both pairs of separators, a row's folder; a locked database keeps the
// window loading without holding the UI thread, and a window closed or destroyed meanwhile
// takes its answer or none.
#include "results/resultscsv.h"
#include "results/resultsdb.h"
#include "results/resultswindow.h"
#include "runtime/formats.h"
#include "support_pgserver.h"
#include "support_rows.h"

#include <QComboBox>
#include <QFile>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <qcustomplot.h>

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
// Waits for the answer to the window's current filter.
bool answered(ResultsWindow *w)
{
    return QTest::qWaitFor([w] { return !w->loading(); }, 20000);
}

// Holds the database file locked the way a writer in the middle of its commit does (the file
// is in rollback-journal mode): readers get "database is locked" until it ends.
class FileLock
{
public:
    explicit FileLock(const QString &file)
    {
        QString problem;
        QSqlDatabase db = OpenSqlite(file, QStringLiteral("lock"), &problem);
        locked_ = db.isOpen() && QSqlQuery(db).exec(QStringLiteral("BEGIN EXCLUSIVE"));
    }
    ~FileLock() { release(); }
    bool locked() const { return locked_; }
    void release()
    {
        if (!QSqlDatabase::contains(QStringLiteral("lock"))) return;
        QSqlDatabase::database(QStringLiteral("lock")).rollback();
        QSqlDatabase::database(QStringLiteral("lock")).close();
        QSqlDatabase::removeDatabase(QStringLiteral("lock"));
    }
    // A reader that does not wait is refused now.
    static bool blocksReaders(const QString &file)
    {
        bool refused = false;
        {
            QString problem;
            QSqlDatabase db = OpenSqlite(file, QStringLiteral("probe"), &problem);
            QSqlQuery q(db);
            refused = q.exec(QStringLiteral("PRAGMA busy_timeout = 0")) &&
                      !q.exec(QStringLiteral("SELECT COUNT(*) FROM results")) &&
                      q.lastError().text().contains(QStringLiteral("locked"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("probe"));
        return refused;
    }

private:
    bool locked_ = false;
};

// The horizontal lines of a plot (y) and its bars' counts.
QList<double> horizontalLines(QCustomPlot *p)
{
    QList<double> ys;
    for (int i = 0; i < p->itemCount(); ++i)
        if (auto *l = qobject_cast<QCPItemStraightLine *>(p->item(i));
            l && l->point1->coords().y() == l->point2->coords().y())
            ys << l->point1->coords().y();
    std::sort(ys.begin(), ys.end());
    return ys;
}

QList<double> verticalLines(QCustomPlot *p)
{
    QList<double> xs;
    for (int i = 0; i < p->itemCount(); ++i)
        if (auto *l = qobject_cast<QCPItemStraightLine *>(p->item(i));
            l && l->point1->coords().x() == l->point2->coords().x())
            xs << l->point1->coords().x();
    std::sort(xs.begin(), xs.end());
    return xs;
}

QList<double> barCounts(QCustomPlot *p)
{
    QList<double> counts;
    auto *bars = p->plottableCount() > 0 ? qobject_cast<QCPBars *>(p->plottable(0)) : nullptr;
    if (bars)
        for (auto it = bars->data()->constBegin(); it != bars->data()->constEnd(); ++it)
            counts << it->value;
    return counts;
}
} // namespace

class TstResultsWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void filterAndFigures_data();
    void filterAndFigures();
    void csvExport_data();
    void csvExport();
    void rowFolder();
    void lockedDatabase();
    void closedWhileWaiting();
    void serverTableLocked();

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
    QVERIFY(answered(window_));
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
    // The histogram: bins of (max - min) / 5 (at least 5 bins, sqrt(n) when more), the last
    // one closed; its mean and limit lines. The run chart's lines: mean and mean ± 3 s.
    QTest::addColumn<QList<double>>("bins");
    QTest::addColumn<QList<double>>("histogramLines");
    QTest::addColumn<QList<double>>("runLines");

    const QString y0 = QStringLiteral("2026-01-01"), y1 = QStringLiteral("2026-12-31");
    // Every lot: mean 1030 / 8 = 128.75; squares 167927.5 / 7 -> sigma 154.88590271; limits of
    // the newest row (lot C): none.
    QTest::newRow("every lot") << QString() << y0 << y1 << QString() << 8 << 4 << 1 << 80.0
                               << 128.75 << 154.88590271 << None
                               << None
                               // 10 .. 500 in bins of 98: seven below 108, 500 in the last.
                               << QList<double>{7, 0, 0, 0, 1} << QList<double>{128.75}
                               << QList<double>{-335.90770812, 128.75, 593.40770812};
    // Lot A: mean 100, sigma sqrt(40/4); Cp 18/(6 sigma), Cpk 8/(3 sigma).
    QTest::newRow("lot A") << QStringLiteral("A") << y0 << y1 << QString() << 5 << 3 << 1 << 75.0
                           << 100.0 << 3.16227766 << 0.94868330
                           << 0.84327404
                           // 96 .. 104 in bins of 1.6: one value in each.
                           << QList<double>{1, 1, 1, 1, 1} << QList<double>{92, 100, 110}
                           << QList<double>{90.51316702, 100, 109.48683298};
    // 11th to 13th, the last day whole (23:59:59.999 in, the 14th out): 102 98 104, mean
    // 101.33333333, sigma sqrt(18.66666667/2) = 3.05505046, Cp 18/18.33030278, Cpk
    // 8.66666667/9.16515139.
    QTest::newRow("lot A, three days")
        << QStringLiteral("A") << QStringLiteral("2026-01-11") << QStringLiteral("2026-01-13")
        << QString() << 3 << 2 << 1 << 66.66666667 << 101.33333333 << 3.05505046 << 0.98198051
        << 0.94561086
        // 98 .. 104 in bins of 1.2: 98, 102 at 4/1.2 = 3.33, 104 in the last.
        << QList<double>{1, 0, 0, 1, 1} << QList<double>{92, 101.33333333, 110}
        << QList<double>{92.16818194, 101.33333333, 110.49848472};
    QTest::newRow("lot A, n.i.O. only")
        << QStringLiteral("A") << y0 << y1 << QStringLiteral("n.i.O.") << 1 << 0 << 1 << 0.0 << 98.0
        << None << None
        << None
        // One value: a bin width of 1 / 5 around it, no sigma lines.
        << QList<double>{0, 0, 1, 0, 0} << QList<double>{92, 98, 110} << QList<double>{98};
    QTest::newRow("lot without verdicts")
        << QStringLiteral("B") << y0 << y1 << QString() << 2 << 0 << 0 << None << 15.0 << 7.07106781
        << None << None << QList<double>{1, 0, 0, 0, 1} << QList<double>{15}
        << QList<double>{-6.21320344, 15, 36.21320344};
    QTest::newRow("lot of one, hostile name")
        << LotC << y0 << y1 << QString() << 1 << 1 << 0 << 100.0 << 500.0 << None << None << None
        << QList<double>{0, 0, 1, 0, 0} << QList<double>{500} << QList<double>{500};
    QTest::newRow("dates without rows")
        << QString() << QStringLiteral("2026-05-01") << y1 << QString() << 0 << 0 << 0 << None
        << None << None << None << None << QList<double>{} << QList<double>{} << QList<double>{};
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
    QVERIFY(answered(window_));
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

    const auto same = [](const QList<double> &actual, const QList<double> &expected) {
        if (actual.size() != expected.size()) return false;
        for (qsizetype i = 0; i < actual.size(); ++i)
            if (std::abs(actual[i] - expected[i]) > 1e-6) return false;
        return true;
    };
    const auto text = [](const QList<double> &v) {
        QStringList t;
        for (double d : v)
            t << QString::number(d, 'g', 12);
        return t.join(u' ');
    };
    auto *histogram = window_->findChild<QCustomPlot *>(QStringLiteral("Histogramm"));
    auto *runChart = window_->findChild<QCustomPlot *>(QStringLiteral("Verlauf"));
    QVERIFY(histogram && runChart);
    QFETCH(QList<double>, bins);
    QFETCH(QList<double>, histogramLines);
    QFETCH(QList<double>, runLines);
    QVERIFY2(same(barCounts(histogram), bins), qPrintable(text(barCounts(histogram))));
    QVERIFY2(same(verticalLines(histogram), histogramLines),
             qPrintable(text(verticalLines(histogram))));
    QVERIFY2(same(horizontalLines(runChart), runLines),
             qPrintable(text(horizontalLines(runChart))));
}

void TstResultsWindow::csvExport_data()
{
    QTest::addColumn<QChar>("decimal");
    QTest::addColumn<QChar>("list");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("values");
    QTest::addColumn<QString>("missing");
    // The name holds ";": quoted where that is the list separator, kept exactly either way.
    QTest::newRow("decimal comma, semicolon")
        << QChar(u',') << QChar(u';') << QStringLiteral(";\"Los 'C'; \u03A9 \u8A66\";")
        << QStringLiteral(";1712,5;0,00081;") << QStringLiteral(";500;;;");
    QTest::newRow("decimal point, comma")
        << QChar(u'.') << QChar(u',') << QStringLiteral(",Los 'C'; \u03A9 \u8A66,")
        << QStringLiteral(",1712.5,0.00081,") << QStringLiteral(",500,,,");
}

void TstResultsWindow::csvExport()
{
    QFETCH(QChar, decimal);
    QFETCH(QChar, list);
    QFETCH(QString, name);
    QFETCH(QString, values);
    QFETCH(QString, missing);
    RowFilter f;
    f.from = QStringLiteral("2026-01-01");
    f.to = QStringLiteral("2026-12-31");
    f.testName = LotC;
    window_->setFilter(f);
    QVERIFY(answered(window_));
    QCOMPARE(window_->statistics().count, 1);
    const QChar dec = runtime::DecimalSeparator(), sep = runtime::ListSeparator();
    runtime::SetDecimalSeparator(decimal);
    runtime::SetListSeparator(list);
    const QString file = dir_.filePath(QStringLiteral("export.csv"));
    QFile::remove(file);
    QSignalSpy done(window_, &ResultsWindow::exported);
    window_->exportCsv(file);
    runtime::SetDecimalSeparator(dec);
    runtime::SetListSeparator(sep);
    QVERIFY(done.wait(20000));
    QCOMPARE(done.first().at(0).toString(), file);
    QVERIFY2(done.first().at(1).toString().isEmpty(), qPrintable(done.first().at(1).toString()));
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 3); // header, the row, the empty rest after the last CR LF
    QVERIFY(lines[0].startsWith(QStringLiteral("station_host") + list +
                                QStringLiteral("station_folder") + list));
    QVERIFY2(lines[1].contains(name), qPrintable(lines[1]));
    // 1712.5 V maximum and 0.00081 A with the decimal separator; a missing value is empty.
    QVERIFY2(lines[1].contains(values), qPrintable(lines[1]));
    QVERIFY2(lines[1].contains(missing), qPrintable(lines[1]));
}

void TstResultsWindow::rowFolder()
{
    ResultRow r = SampleRow(QStringLiteral("A"), 1);
    r.files = QStringList{QStringLiteral("Los/A_0001.xls")};
    QCOMPARE(window_->folderOf(r), dir_.filePath(QStringLiteral("Data/Los")));
}

// The database locked by a writer: the filter returns at once, the window says that it is
// loading while the UI thread goes on, and the answer comes once the lock is gone.
void TstResultsWindow::lockedDatabase()
{
    FileLock lock(config_.sqliteFile);
    QVERIFY(lock.locked());
    QVERIFY(FileLock::blocksReaders(config_.sqliteFile));
    RowFilter f;
    f.testName = QStringLiteral("A");
    f.from = QStringLiteral("2026-01-01");
    f.to = QStringLiteral("2026-12-31");
    QSignalSpy updated(window_, &ResultsWindow::updated);
    window_->setFilter(f);
    QVERIFY(window_->loading());
    QVERIFY2(window_->windowTitle().contains(QStringLiteral("l\u00e4dt")),
             qPrintable(window_->windowTitle()));
    // Events go on meanwhile: a timer of the UI thread fires while the query still waits.
    bool fired = false;
    QTimer::singleShot(50, window_, [&] { fired = true; });
    QTRY_VERIFY_WITH_TIMEOUT(fired, 5000);
    QVERIFY(FileLock::blocksReaders(config_.sqliteFile));
    QVERIFY(window_->loading());
    QCOMPARE(updated.count(), 0);
    lock.release();
    QVERIFY(answered(window_));
    QVERIFY2(window_->problem().isEmpty(), qPrintable(window_->problem()));
    QCOMPARE(window_->statistics().count, 5);
    QCOMPARE(window_->windowTitle(), QStringLiteral("Ergebnisse"));
}

// A window closed while its query waits takes the answer when it comes; one destroyed
// meanwhile interrupts its query and ends its thread without waiting for the lock.
void TstResultsWindow::closedWhileWaiting()
{
    const QString data = dir_.filePath(QStringLiteral("Data"));
    FileLock lock(config_.sqliteFile);
    QVERIFY(lock.locked());
    QVERIFY(FileLock::blocksReaders(config_.sqliteFile));
    auto *closed = new ResultsWindow(config_, data);
    auto *destroyed = new ResultsWindow(config_, data);
    // Each window's thread names its connection after the window as it opens it; the schema
    // check that follows waits for the lock.
    const auto connection = [](ResultsWindow *w) {
        return QStringLiteral("results-window-") + QString::number(quintptr(w), 16);
    };
    const QString destroyedConnection = connection(destroyed);
    closed->show();
    destroyed->show();
    QVERIFY(closed->loading() && destroyed->loading());
    QTRY_VERIFY_WITH_TIMEOUT(QSqlDatabase::contains(connection(closed)) &&
                                 QSqlDatabase::contains(destroyedConnection),
                             10000);
    QSignalSpy updated(closed, &ResultsWindow::updated);
    closed->close();
    QVERIFY(!closed->isVisible());
    delete destroyed;
    // Its thread has ended and closed its connection, the lock still held: it did not wait.
    QVERIFY(!QSqlDatabase::contains(destroyedConnection));
    QVERIFY(FileLock::blocksReaders(config_.sqliteFile));
    QVERIFY(closed->loading());
    lock.release();
    QVERIFY(updated.wait(20000));
    QVERIFY2(closed->problem().isEmpty(), qPrintable(closed->problem()));
    QCOMPARE(closed->statistics().count, 8);
    delete closed;
}

// On a PostgreSQL server a table that another session holds (LOCK TABLE … ACCESS EXCLUSIVE)
// keeps the window loading; destroyed meanwhile, the window cancels its statement on the
// server and its thread ends while the lock is still held.
void TstResultsWindow::serverTableLocked()
{
    PgServer server;
    if (!server.skipReason().isEmpty()) QSKIP(qPrintable(server.skipReason()));
    QVERIFY2(server.running(), qPrintable(server.failure()));
    QVERIFY2(server.createDatabase(QStringLiteral("los")), qPrintable(server.failure()));
    const DatabaseConfig c = server.config(QStringLiteral("los"));
    const QString seed = QStringLiteral("pgseed"), holder = QStringLiteral("pglock");
    {
        QString problem;
        QSqlDatabase db = OpenDatabase(c, seed, &problem);
        QVERIFY2(db.isOpen() && EnsureSchema(db, &problem), qPrintable(problem));
        QVERIFY2(InsertRow(db, SampleRow(QStringLiteral("A"), 1), &problem), qPrintable(problem));
    }
    QSqlDatabase::removeDatabase(seed);
    {
        QString problem;
        QSqlDatabase db = OpenDatabase(c, holder, &problem);
        QVERIFY2(db.isOpen() && db.transaction(), qPrintable(problem));
        QSqlQuery lock(db);
        QVERIFY2(lock.exec(QStringLiteral("LOCK TABLE results IN ACCESS EXCLUSIVE MODE")),
                 qPrintable(lock.lastError().text()));
    }
    const auto waiting = [&] {
        return server.psql(QStringLiteral("los"),
                           QStringLiteral("SELECT COUNT(*) FROM pg_locks WHERE relation = "
                                          "'results'::regclass AND NOT granted"));
    };
    auto *w = new ResultsWindow(c, dir_.filePath(QStringLiteral("Data")));
    const QString connection = QStringLiteral("results-window-") + QString::number(quintptr(w), 16);
    w->show();
    QVERIFY(w->loading());
    // The window's statement waits for the table on the server.
    QTRY_COMPARE_WITH_TIMEOUT(waiting(), QStringLiteral("1"), 10000);
    QVERIFY(w->loading());
    QVERIFY(QSqlDatabase::contains(connection));
    delete w;
    // Its thread has ended and closed its connection; the lock is still held.
    QVERIFY(!QSqlDatabase::contains(connection));
    QTRY_COMPARE_WITH_TIMEOUT(waiting(), QStringLiteral("0"), 10000);
    QCOMPARE(server.psql(QStringLiteral("los"),
                         QStringLiteral("SELECT COUNT(*) FROM pg_locks WHERE relation = "
                                        "'results'::regclass AND granted AND mode = "
                                        "'AccessExclusiveLock'")),
             QStringLiteral("1"));
    QSqlDatabase::database(holder).rollback();
    QSqlDatabase::database(holder).close();
    QSqlDatabase::removeDatabase(holder);
}

QTEST_MAIN(TstResultsWindow)
#include "tst_resultswindow.moc"
