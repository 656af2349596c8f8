// The results row of a store: a leakage current read within the current channel's noise is
// stored as no value (NULL) with the limits' reason, never as the negative reading.
#include "results/storerow.h"

#include <QtTest>

class TstStoreRow : public QObject
{
    Q_OBJECT

private slots:
    void leakage_data()
    {
        QTest::addColumn<double>("at1000");   // the reading at ULeck, A
        QTest::addColumn<QVariant>("column"); // i_leck as stored
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("reason");
        // Below the knee the noise reaches down to -2 µA: a reading of -0.7 µA lies within it.
        QTest::newRow("within the noise")
            << -0.7e-6 << QVariant() << "n.i.O."
            << QStringLiteral("I Leck unter der Aufl\u00f6sung, Grenzwert nicht pr\u00fcfbar");
        QTest::newRow("above the noise")
            << 5e-6 << QVariant(5e-6) << "n.i.O." << QStringLiteral("I Leck \u00fcber Max");
    }

    void leakage()
    {
        QFETCH(double, at1000);
        // 0.5 mA on the point at 1250 V: ULeck (80 %) is 1000 V, on a point.
        series::StoredSeries stored;
        stored.stem = QStringLiteral("V1_0001");
        stored.when = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
        formats::SeriesCurve &c = stored.curve;
        c.U = {200, 400, 600, 800, 1000, 1250, 1300};
        c.I = {1e-6, -2e-6, 0.5e-6, -1e-6, at1000, 5e-4, 1e-3};
        c.count = 7;
        c.unitU = QStringLiteral("V");
        c.unitI = QStringLiteral("A");

        formats::FigureReport report;
        report.targets = {0.5e-3, 0.1e-3, 0.5e-3, true, 0.8};
        report.points = 7;
        report.figures =
            analysis::ComputeFigures(report.targets, c.U.data(), c.I.data(), report.points);
        QCOMPARE(report.figures.atULeck.point, 4);       // the situation: ILeck read at 1000 V
        report.limits[1] = {analysis::NotReached, 1e-6}; // ILeckMax 1 µA
        report.end = analysis::SeriesEnd::LimitStop;
        report.limitsCheck = analysis::CheckLimits(report.figures, report.limits, report.end);
        report.overall = report.limitsCheck.verdict;

        const results::ResultRow r = results::BuildRow({}, stored, {}, report);
        const int col = int(results::RowColumns().indexOf(QStringLiteral("i_leck")));
        QVERIFY(col >= 0);
        const QVariant v = results::RowValues(r).value(col);
        QFETCH(QVariant, column);
        QCOMPARE(v.isNull(), column.isNull());
        if (!column.isNull()) QCOMPARE(v.toDouble(), column.toDouble());
        QCOMPARE(results::RowValues(r).value(col + 2).toDouble(), 1e-6); // i_leck_max kept
        QTEST(r.limitsVerdict, "verdict");
        QTEST(r.limitsReason, "reason");
    }
};

QTEST_GUILESS_MAIN(TstStoreRow)
#include "tst_storerow.moc"
