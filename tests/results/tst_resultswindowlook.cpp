// How the results window shows its figures: tick labels with the station's decimal separator,
// whole-number ticks where a count or a place in the test order is shown, the stored time as
// the program writes dates and times (on one line), and Escape closing the window.
#include "results/resultsdb.h"
#include "results/resultswindow.h"
#include "runtime/formats.h"
#include "support_rows.h"

#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QSqlDatabase>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <qcustomplot.h>

using namespace results;

namespace
{
// Waits up to 20 s for loading to end and returns false on timeout, so callers wrap it in QVERIFY
// to turn a hung load into a failure.
bool answered(ResultsWindow *w)
{
    return QTest::qWaitFor([w] { return !w->loading(); }, 20000);
}

// Looks the plot up by object name; null if the window has no child plot of that name.
QCustomPlot *plot(ResultsWindow *w, const char *name)
{
    return w->findChild<QCustomPlot *>(QLatin1String(name));
}

// Maps a data-row name to an axis of the "Histogramm" or "Verlauf" plot; any name other than the
// first three falls through to the run chart's y axis.
QCPAxis *axis(ResultsWindow *w, const QString &which)
{
    QCustomPlot *h = plot(w, "Histogramm"), *r = plot(w, "Verlauf");
    if (which == QLatin1String("histogram x")) return h->xAxis;
    if (which == QLatin1String("histogram y")) return h->yAxis;
    if (which == QLatin1String("run chart x")) return r->xAxis;
    return r->yAxis;
}
} // namespace

// One window is built once in initTestCase and shared by every test function, so each function
// sees the separator and visibility the previous ones left behind.
class TstResultsWindowLook : public QObject
{
    Q_OBJECT
    QTemporaryDir dir_;
    // Owned here and deleted in cleanupTestCase.
    ResultsWindow *window_ = nullptr;

private slots:
    void initTestCase()
    {
        DatabaseConfig config;
        // The database sits in a "Data" folder inside the temporary dir, and that same folder is
        // handed to the window as its data folder.
        config.sqliteFile = dir_.filePath(QStringLiteral("Data/Ergebnisse.sqlite"));
        {
            QString problem;
            // The inner block ends this handle before removeDatabase, so the "seed" connection is
            // no longer in use when it is dropped.
            QSqlDatabase db = OpenSqlite(config.sqliteFile, QStringLiteral("seed"), &problem);
            QVERIFY2(EnsureSchema(db, &problem), qPrintable(problem));
            // Three elements of one lot, 1500,25 … 1500,75 V: the voltage axes need decimals.
            const double values[] = {1500.25, 1500.5, 1500.75};
            for (int n = 1; n <= 3; ++n) {
                ResultRow r = SampleRow(QStringLiteral("L"), n);
                // arg(n) fills every %1 with the same n, so row 2 gets day 02, minute 02 and
                // second 02; each row also carries 250 ms that the table must not show.
                r.storedAt = QStringLiteral("2026-12-0%1T09:0%1:0%1.250").arg(n);
                // Only the first of the three voltage slots gets a value; the other two stay
                // Unknown.
                r.uBeiIref = {values[n - 1], Unknown, Unknown};
                QVERIFY2(InsertRow(db, r, &problem), qPrintable(problem));
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("seed"));
        // Loading runs after construction, so the checks below first wait through answered before
        // reading problem() or values().
        window_ = new ResultsWindow(config, dir_.filePath(QStringLiteral("Data")));
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
        QVERIFY(answered(window_));
        QVERIFY2(window_->problem().isEmpty(), qPrintable(window_->problem()));
        QCOMPARE(window_->values().size(), size_t(3));
    }

    void cleanupTestCase()
    {
        // Restores the comma, since the last data row of the separator test leaves a point set.
        runtime::SetDecimalSeparator(u',');
        delete window_;
    }

    void tickLabelsUseTheStationsSeparator_data()
    {
        QTest::addColumn<QString>("axis");
        QTest::addColumn<QChar>("separator");
        // Two axes times two separators give four rows.
        for (const char *a : {"histogram x", "run chart y"}) {
            QTest::addRow("%s, comma", a) << QString::fromLatin1(a) << QChar(u',');
            QTest::addRow("%s, point", a) << QString::fromLatin1(a) << QChar(u'.');
        }
    }
    void tickLabelsUseTheStationsSeparator()
    {
        QFETCH(QString, axis);
        QFETCH(QChar, separator);
        runtime::SetDecimalSeparator(separator);
        // Refresh after changing the separator so the axes are rebuilt under it, then wait for the
        // reload to end.
        window_->refresh();
        QVERIFY(answered(window_));
        QCPAxis *a = ::axis(window_, axis);
        // Replot first so the tick vector and its labels match the current range and separator.
        a->parentPlot()->replot();
        const QStringList labels(a->tickVectorLabels().cbegin(), a->tickVectorLabels().cend());
        // The voltages lie between whole volts: some tick has decimals.
        const QChar other = separator == u',' ? u'.' : u',';
        // Every label must lack the other separator, and at least one must carry the chosen one;
        // the voltages lie between whole volts, so a tick with decimals is expected.
        bool decimals = false;
        for (const QString &l : labels) {
            QVERIFY2(!l.contains(other), qPrintable(labels.join(u' ')));
            decimals = decimals || l.contains(separator);
        }
        QVERIFY2(decimals, qPrintable(labels.join(u' ')));
    }

    // Counts and places in the test order are whole numbers: so are their ticks.
    void countAndOrderTicksAreWhole_data()
    {
        QTest::addColumn<QString>("axis");
        QTest::newRow("histogram count") << QStringLiteral("histogram y");
        QTest::newRow("run chart order") << QStringLiteral("run chart x");
    }
    void countAndOrderTicksAreWhole()
    {
        QFETCH(QString, axis);
        QCPAxis *a = ::axis(window_, axis);
        a->parentPlot()->replot();
        // The raw tick values are checked; the labels only serve the failure message, and at least
        // two ticks are required so a single tick cannot pass alone.
        const QVector<double> ticks = a->tickVector();
        QVERIFY(ticks.size() >= 2);
        QStringList shown(a->tickVectorLabels().cbegin(), a->tickVectorLabels().cend());
        for (double t : ticks)
            QVERIFY2(t == std::floor(t), qPrintable(shown.join(u' ')));
    }

    // "2026-12-01T09:01:01.250" as the program writes a date and time, on one line.
    void dateAsTheProgramWritesIt()
    {
        runtime::SetDecimalSeparator(u',');
        window_->refresh();
        QVERIFY(answered(window_));
        auto *table = window_->findChild<QTableWidget *>(QStringLiteral("Zeilen"));
        QVERIFY(table);
        // All three seeded rows must be listed.
        QCOMPARE(table->rowCount(), 3);
        QStringList dates;
        for (int r = 0; r < 3; ++r)
            dates << table->item(r, 0)->text();
        // Sorted so the table's row order does not matter; the expected text is day.month.year
        // with seconds and no milliseconds.
        dates.sort();
        QCOMPARE(dates, (QStringList{QStringLiteral("01.12.2026 09:01:01"),
                                     QStringLiteral("02.12.2026 09:02:02"),
                                     QStringLiteral("03.12.2026 09:03:03")}));
        // No wrapping and a first column wider than the date string keep each date on one line.
        QVERIFY(!table->wordWrap());
        const int needed = table->fontMetrics().horizontalAdvance(dates.first());
        QVERIFY2(table->columnWidth(0) > needed,
                 qPrintable(QStringLiteral("%1 <= %2").arg(table->columnWidth(0)).arg(needed)));
        // Kept for a person to look at.
        const QString shots = QStringLiteral(VRT_BIN_DIR "/screenshots");
        QDir().mkpath(shots);
        // The grab is saved without checking the result, so a failed save does not fail the test.
        window_->grab().save(shots + QStringLiteral("/resultswindow-look.png"));
    }

    // Escape closes the window wherever the focus is.
    void escapeCloses_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("table") << QStringLiteral("Zeilen");
        QTest::newRow("verdict filter") << QStringLiteral("Urteil");
    }
    void escapeCloses()
    {
        QFETCH(QString, focus);
        // Shown and activated again because the first data row closes the window.
        window_->show();
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_));
        QVERIFY(answered(window_));
        auto *w = window_->findChild<QWidget *>(focus);
        QVERIFY(w);
        w->setFocus();
        // Focus can arrive after the event loop runs, so QTRY waits for it.
        QTRY_VERIFY(w->hasFocus());
        QTest::keyClick(w, Qt::Key_Escape);
        // The key goes to the child widget, but it is the whole window that must become hidden.
        QTRY_VERIFY(!window_->isVisible());
    }
};

QTEST_MAIN(TstResultsWindowLook)
#include "tst_resultswindowlook.moc"
