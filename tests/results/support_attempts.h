#pragma once
// Element IDs in the results database on either driver: the attempt of each row and the lot
// figures counting each element once, against a table worked out by hand; and the migration
// from the schema before element IDs, keeping every row.
#include "analysis/lotstatistics.h"
#include "results/resultsdb.h"
#include "support_rows.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

// S1 three times in lot A (at two stations) and once in lot B (another element there), S2
// twice, one row without an ID.
struct AttemptRow {
    const char *id, *lot, *host, *verdict;
    double u;
    int attempt; // expected
};
inline const QList<AttemptRow> &AttemptTable()
{
    static const QList<AttemptRow> rows{
        {"S1", "A", "station-a", "n.i.O.", 98, 1}, {"S2", "A", "station-a", "i.O.", 100, 1},
        {"S1", "A", "station-b", "i.O.", 104, 2},  {"", "A", "station-a", "\u2014", 96, 1},
        {"S1", "B", "station-a", "i.O.", 102, 1},  {"S2", "A", "station-b", "n.i.O.", 90, 2},
        {"S1", "A", "station-a", "i.O.", 110, 3}};
    return rows;
}

inline results::ResultRow AttemptSample(int i)
{
    const AttemptRow &a = AttemptTable()[i];
    results::ResultRow r = SampleRow(QString::fromUtf8(a.lot), i + 1, QString::fromUtf8(a.host));
    r.elementId = QString::fromUtf8(a.id);
    r.verdict = QString::fromUtf8(a.verdict);
    r.uBeiIref.value = a.u;
    r.partNumber = QStringLiteral("4711-A");
    r.recipeName = QStringLiteral("4711-A");
    r.recipeVersion = QStringLiteral("3");
    r.recipeChecksum = QStringLiteral("0123456789abcdef");
    r.scopeSerial = QStringLiteral("27182");
    r.scopeCalibration = QStringLiteral("2026-03-01");
    r.attempt = 99; // the database sets it
    return r;
}

inline void CheckAttemptsAndLotFigures(QSqlDatabase &db)
{
    using namespace results;
    QString problem;
    QVERIFY2(EnsureSchema(db, &problem), qPrintable(problem));
    for (int i = 0; i < AttemptTable().size(); ++i)
        QVERIFY2(InsertRow(db, AttemptSample(i), &problem), qPrintable(problem));
    // The last series stored again (same stem, later): still one row, still attempt 3.
    ResultRow again = AttemptSample(6);
    again.storedAt = QStringLiteral("2026-12-13T11:00:00.000");
    QVERIFY2(InsertRow(db, again, &problem), qPrintable(problem));

    QList<ResultRow> rows = QueryRows(db, {}, &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(rows.size(), AttemptTable().size());
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i].elementId, QString::fromUtf8(AttemptTable()[i].id));
        QCOMPARE(rows[i].attempt, AttemptTable()[i].attempt);
        QCOMPARE(rows[i].recipeChecksum, QStringLiteral("0123456789abcdef"));
        QCOMPARE(rows[i].scopeSerial, QStringLiteral("27182"));
    }
    // An element's history: every test of S1, in time order, in both lots.
    RowFilter history;
    history.elementId = QStringLiteral("S1");
    history.windowColumns = true;
    QList<int> attempts;
    for (const ResultRow &r : QueryRows(db, history, &problem))
        attempts << r.attempt;
    QCOMPARE(attempts, (QList<int>{1, 2, 1, 3}));

    // The lot figures, each element once. Last attempts: 96 102 90 110, mean 99.5, sigma
    // sqrt(219 / 3) = 8.54400375; first attempts: 98 100 96 102, mean 99, sigma 2.58198890.
    // Both: four elements, two retested, 2 i.O. and 1 n.i.O. of 3 judged.
    const LotValues lot = QueryLotValues(db, {}, &problem);
    QCOMPARE(int(lot.entries.size()), 7);
    const struct {
        analysis::CountedAttempt which;
        double mean, sigma;
    } expected[] = {{analysis::CountedAttempt::Last, 99.5, 8.54400375},
                    {analysis::CountedAttempt::First, 99.0, 2.58198890}};
    for (const auto &e : expected) {
        int retested = 0;
        const analysis::LotStatistics s = analysis::ComputeLotStatistics(
            analysis::EachElementOnce(lot.entries, e.which, &retested), lot.lower, lot.upper);
        QCOMPARE(s.count, 4);
        QCOMPARE(retested, 2);
        QCOMPARE(s.passed, 2);
        QCOMPARE(s.failed, 1);
        QVERIFY(std::abs(s.mean - e.mean) < 1e-9);
        QVERIFY(std::abs(s.sigma - e.sigma) < 1e-7);
    }
}

// The columns as the program before element IDs wrote them.
inline QStringList ColumnsBeforeElementIds()
{
    const QStringList &all = results::RowColumns();
    return all.mid(0, all.indexOf(QStringLiteral("element_id")));
}

// A database at schema 3 with rows (hostile texts, NULL figures, a replaced stem) comes to the
// current schema: every row and every value kept, the new columns empty, attempt 1.
inline void CheckMigrationKeepsRows(QSqlDatabase &db)
{
    using namespace results;
    QString problem;
    QVERIFY2(EnsureSchema(db, &problem, 3), qPrintable(problem));
    const QStringList old = ColumnsBeforeElementIds();
    QStringList marks;
    for (int i = 0; i < old.size(); ++i)
        marks << QStringLiteral("?");
    QList<ResultRow> written;
    for (int i = 1; i <= 4; ++i) {
        ResultRow r = SampleRow(i % 2 ? QStringLiteral("Los 'A'; --") : QStringLiteral("Партия"), i,
                                QStringLiteral("station-a"));
        if (i == 2) r.uBeiIref.value = Unknown;
        written << r;
    }
    for (const ResultRow &r : written) {
        QSqlQuery q(db);
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO results (") + old.join(u',') +
                          QStringLiteral(") VALUES (") + marks.join(u',') + u')'));
        const QVariantList v = RowValues(r).mid(0, old.size());
        for (const QVariant &x : v)
            q.addBindValue(x);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    QVERIFY2(EnsureSchema(db, &problem), qPrintable(problem));
    QCOMPARE(AppliedSchemaVersion(db), SchemaVersion);
    const QList<ResultRow> rows = QueryRows(db, {}, &problem);
    QCOMPARE(rows.size(), written.size());
    for (int i = 0; i < rows.size(); ++i)
        CompareRows(rows[i], written[i]); // new fields: empty texts and attempt 1 on both
    for (const QString &c : ElementColumns())
        QVERIFY2(db.record(QStringLiteral("results_replaced")).contains(c), qPrintable(c));
    // And the new program writes its rows beside them.
    QVERIFY2(InsertRow(db, AttemptSample(0), &problem), qPrintable(problem));
    QCOMPARE(QueryRows(db, {}, &problem).size(), written.size() + 1);
}
