/*
 * Builds a ResultRow whose every field has a value, derived only from a test name, a running
 * number and a host, and checks two rows for equality by flattening both through
 * results::RowValues and walking the columns in the order of results::RowColumns. Two calls with
 * the same arguments yield rows that CompareRows accepts, so a test can rebuild the expected row
 * after a round trip.
 */
#pragma once
// A row with every field set, the way a store fills it, and a comparison field by field.
#include "results/resultrow.h"

#include <QTest>

inline results::ResultRow SampleRow(const QString &testName, int number,
                                    const QString &host = QStringLiteral("station-a"))
{
    results::ResultRow r;
    r.stationHost = host;
    r.stationFolder = QStringLiteral("/home/op/VRT");
    r.operatorName = QStringLiteral("op");
    r.programVersion = QStringLiteral("1.2.3");
    // The minute is the number modulo 60, padded to two digits: number 75 gives
    // "2026-12-13T10:15:00.000".
    r.storedAt =
        QStringLiteral("2026-12-13T10:%1:00.000").arg(number % 60, 2, 10, QLatin1Char('0'));
    r.testName = testName;
    r.runningNumber = number;
    // The number is padded to four digits, so "Los" and 7 give the stem "Los_0007", from which the
    // three file names below are built.
    r.stem = testName + QStringLiteral("_%1").arg(number, 4, 10, QLatin1Char('0'));
    r.element = QStringLiteral("1 +");
    r.voltageRange = QStringLiteral("2 kV");
    r.currentRange = QStringLiteral("1 mA");
    r.rate = QStringLiteral("1/1");
    r.maxVoltage = 1712.5;
    r.maxCurrent = 0.00081;
    r.points = 57;
    r.seriesEnd = QStringLiteral("Grenzwertstopp");
    r.uBeiIref = {1500.25, 1400, 1600};
    // results::Unknown sits among known values so that a round trip must keep unknown entries
    // apart from real ones.
    r.iLeck = {2.5e-6, results::Unknown, 1e-5};
    r.alpha = {31.5, 20, results::Unknown};
    r.rDyn = {results::Unknown, results::Unknown, results::Unknown};
    r.limitsVerdict = QStringLiteral("n.i.O.");
    r.limitsReason = QStringLiteral("R dyn nicht erreicht");
    r.referenceFile = QStringLiteral("ref_0001.crv");
    r.deviationPercent = -3.25;
    r.referenceVerdict = QStringLiteral("i.O.");
    r.compensationPf = 200.1;
    r.verdict = QStringLiteral("n.i.O.");
    r.files = QStringList{r.stem + QStringLiteral(".xls"), r.stem + QStringLiteral(".crv"),
                          r.stem + QStringLiteral("_kennwerte.ini")};
    return r;
}

// NaN never compares equal to itself, so two NaNs count as the same value here; any other pair
// must be exactly equal.
inline bool SameReal(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

inline void CompareRows(const results::ResultRow &a, const results::ResultRow &b)
{
    const QVariantList va = results::RowValues(a), vb = results::RowValues(b);
    QCOMPARE(va.size(), vb.size());
    for (int i = 0; i < va.size(); ++i) {
        const QString col = results::RowColumns().value(i);
        // A null on one side passes only if the other side is null too; the failure message names
        // the column.
        if (va[i].isNull() || vb[i].isNull()) {
            QVERIFY2(va[i].isNull() && vb[i].isNull(), qPrintable(col));
        } else if (va[i].typeId() == QMetaType::Double) {
            QVERIFY2(SameReal(va[i].toDouble(), vb[i].toDouble()), qPrintable(col));
        } else {
            QVERIFY2(va[i].toString() == vb[i].toString(),
                     qPrintable(col + QStringLiteral(": ") + va[i].toString() +
                                QStringLiteral(" != ") + vb[i].toString()));
        }
    }
}
