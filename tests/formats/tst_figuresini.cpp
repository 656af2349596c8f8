// "<stem>_kennwerte.ini": the figures of a series with where they were taken, the limits, each
// check's result and reason and the overall verdict, as the file lands on disk.
#include "formats/figuresini.h"
#include "runtime/codec1252.h"
#include "runtime/formats.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

using Sections = QHash<QString, QHash<QString, QString>>;

// The file's sections, keys and values, read as code page 1252 with CR LF only.
Sections parse(const QByteArray &raw)
{
    Sections s;
    QString current;
    const QString text = runtime::fromCp1252(raw);
    for (const QString &line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        if (line.startsWith(u'[')) {
            current = line.mid(1, line.size() - 2);
            s[current];
        } else {
            s[current].insert(line.section(u'=', 0, 0), line.section(u'=', 1));
        }
    }
    return s;
}

// The open element of the station's failure: 1e13 Ohm to 1600 V, stopped at the voltage limit;
// a limit on UBeiIref and a reference that failed it.
formats::FigureReport openElement()
{
    formats::FigureReport r;
    QList<double> U, I;
    for (int u = 20; u <= 1600; u += 20) {
        U << u;
        I << u / 1e13;
    }
    r.targets.Iref = 0.5e-3;
    r.targets.Ialpha1 = 0.1e-3;
    r.targets.Ialpha2 = 0.5e-3;
    r.targetTexts = {QStringLiteral("50 %"), QStringLiteral("10 %"), QStringLiteral("50 %"),
                     QStringLiteral("80 %")};
    r.points = int(U.size());
    r.figures = analysis::ComputeFigures(r.targets, U.data(), I.data(), r.points);
    r.limits[0] = {1400, 1600};
    r.limits[3].broken = true;
    r.end = analysis::SeriesEnd::LimitStop;
    r.limitsCheck = analysis::CheckLimits(r.figures, r.limits, r.end);
    r.referenceSet = true;
    r.referenceVerdict = analysis::Verdict::Fail;
    r.referenceReason = QStringLiteral("leitet nicht im Referenzbereich");
    r.overall = analysis::Verdict::Fail;
    return r;
}

} // namespace

class TstFiguresIni : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { runtime::SetDecimalSeparator(u','); }

    void openElementFails()
    {
        const formats::FigureReport r = openElement();
        QVERIFY(!analysis::Reached(r.figures.UBeiIref)); // the situation: nothing reached
        QTemporaryDir dir;
        const QString path = formats::FigureIniPath(dir.path(), QStringLiteral("V1_0001"));
        QCOMPARE(path, dir.path() + QStringLiteral("/V1_0001_kennwerte.ini"));
        QVERIFY(formats::WriteFigureIni(path, r, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray raw = f.readAll();
        QVERIFY(raw.endsWith("\r\n"));
        QCOMPARE(raw.count('\n'), raw.count("\r\n"));
        QVERIFY(raw.contains("Grund=U bei Iref nicht erreicht\r\n"));
        QVERIFY(raw.contains("Min=ung\xfcltig\r\n")); // 1252, not UTF-8

        const Sections s = parse(raw);
        QCOMPARE(s.value("Kennwerte").value("Punkte"), QStringLiteral("80"));
        QCOMPARE(s.value("Kennwerte").value("Serienende"), QStringLiteral("Grenzwertstopp"));
        // Not reached: empty, never 0.
        const auto u = s.value("UBeiIref");
        QCOMPARE(u.value("Wert"), QString());
        QVERIFY(u.contains("Wert"));
        QCOMPARE(u.value("Einheit"), QStringLiteral("V"));
        QCOMPARE(u.value("BeiStrom"), QStringLiteral("5,000000E-4"));
        QCOMPARE(u.value("Vorgabe"), QStringLiteral("50 %"));
        QCOMPARE(u.value("Punkt"), QString());
        QCOMPARE(u.value("Min"), QStringLiteral("1,400000E+3"));
        QCOMPARE(u.value("Max"), QStringLiteral("1,600000E+3"));
        QCOMPARE(u.value("Pruefung"), QStringLiteral("n.i.O."));
        QCOMPARE(u.value("Grund"), QStringLiteral("U bei Iref nicht erreicht"));
        // No limits on ILeck: no check.
        QCOMPARE(s.value("ILeck").value("Pruefung"), QString());
        QCOMPARE(s.value("ILeck").value("BeiSpannung"), QString()); // follows UBeiIref
        QCOMPARE(s.value("RDyn").value("Einheit"), QStringLiteral("Ohm"));
        QCOMPARE(s.value("RDyn").value("Pruefung"), QStringLiteral("\u2014"));
        QCOMPARE(s.value("RDyn").value("Grund"), QStringLiteral("R dyn: Grenzwert ung\u00fcltig"));

        const auto p = s.value("Pruefung");
        QCOMPARE(p.value("Referenz"), QStringLiteral("n.i.O."));
        QCOMPARE(p.value("ReferenzGrund"), QStringLiteral("leitet nicht im Referenzbereich"));
        QCOMPARE(p.value("Grenzwerte"), QStringLiteral("n.i.O."));
        QCOMPARE(p.value("GrenzwerteGrund"), QStringLiteral("U bei Iref nicht erreicht"));
        QCOMPARE(p.value("Urteil"), QStringLiteral("n.i.O."));
        QCOMPARE(p.value("Datum"), QStringLiteral("04.03.2026"));
        QCOMPARE(p.value("Zeit"), QStringLiteral("05:06:07"));
    }

    // A reached figure with where it lies: the 2 MOhm resistor crosses 0.5 mA on its 50th
    // point (1000 V), 0.1 mA on its 10th (200 V); alpha 1, RDyn 2 MOhm.
    void reachedFigures()
    {
        formats::FigureReport r;
        QList<double> U, I;
        for (int u = 20; u <= 1600; u += 20) {
            U << u;
            I << u / 2e6;
        }
        r.targets = {0.5e-3, 0.1e-3, 0.5e-3, false, 800};
        r.points = int(U.size());
        r.figures = analysis::ComputeFigures(r.targets, U.data(), I.data(), r.points);
        QVERIFY(analysis::Reached(r.figures.RDyn));
        r.end = analysis::SeriesEnd::Stopped;
        const Sections s =
            parse(runtime::toCp1252(formats::FigureIniText(r, QDateTime::currentDateTime())));
        QCOMPARE(s.value("UBeiIref").value("Wert"), QStringLiteral("1,000000E+3"));
        QCOMPARE(s.value("UBeiIref").value("Punkt"), QStringLiteral("50"));
        QCOMPARE(s.value("ILeck").value("Wert"), QStringLiteral("4,000000E-4"));
        QCOMPARE(s.value("ILeck").value("BeiSpannung"), QStringLiteral("8,000000E+2"));
        QCOMPARE(s.value("Alpha").value("Wert"), QStringLiteral("1,000"));
        QCOMPARE(s.value("Alpha").value("Punkt1"), QStringLiteral("10"));
        QCOMPARE(s.value("Alpha").value("Spannung1"), QStringLiteral("2,000000E+2"));
        QCOMPARE(s.value("RDyn").value("Wert"), QStringLiteral("2,000000E+6"));
        QCOMPARE(s.value("Kennwerte").value("Serienende"), QStringLiteral("vorzeitig beendet"));
        // Nothing configured: the checks stay empty, the verdict is "—".
        QCOMPARE(s.value("Pruefung").value("Referenz"), QString());
        QCOMPARE(s.value("Pruefung").value("Grenzwerte"), QString());
        QCOMPARE(s.value("Pruefung").value("Urteil"), QStringLiteral("\u2014"));
        // A resolved leakage has no bound.
        QCOMPARE(s.value("ILeck").value("Unter"), QString());
        QCOMPARE(s.value("ILeck").value("Hinweis"), QString());
    }

    // Below the knee the readings are noise down to -2 µA; the reading at ULeck (1000 V, 80 %
    // of the 1250 V at 0.5 mA) is -0.7 µA: no value is stored, only the bound 2 µA, and its
    // limit of 1 µA cannot be shown to hold.
    void leakageInNoise()
    {
        formats::FigureReport r;
        const QList<double> U{200, 400, 600, 800, 1000, 1250, 1300};
        const QList<double> I{1e-6, -2e-6, 0.5e-6, -1e-6, -0.7e-6, 5e-4, 1e-3};
        r.targets = {0.5e-3, 0.1e-3, 0.5e-3, true, 0.8};
        r.points = int(U.size());
        r.figures = analysis::ComputeFigures(r.targets, U.data(), I.data(), r.points);
        QCOMPARE(r.figures.atULeck.point, 4); // the situation: ILeck taken at the -0.7 µA
        r.limits[1] = {analysis::NotReached, 1e-6};
        r.end = analysis::SeriesEnd::LimitStop;
        r.limitsCheck = analysis::CheckLimits(r.figures, r.limits, r.end);
        const Sections s =
            parse(runtime::toCp1252(formats::FigureIniText(r, QDateTime::currentDateTime())));
        const auto l = s.value("ILeck");
        QVERIFY(l.contains("Wert"));
        QCOMPARE(l.value("Wert"), QString());
        QCOMPARE(l.value("Unter"), QStringLiteral("2,000000E-6"));
        QCOMPARE(l.value("Hinweis"), QStringLiteral("unter der Aufl\u00f6sung"));
        QCOMPARE(l.value("BeiSpannung"), QStringLiteral("1,000000E+3"));
        QCOMPARE(l.value("Punkt"), QStringLiteral("5"));
        QCOMPARE(l.value("Pruefung"), QStringLiteral("n.i.O."));
        QCOMPARE(l.value("Grund"),
                 QStringLiteral("I Leck unter der Aufl\u00f6sung, Grenzwert nicht pr\u00fcfbar"));
        QCOMPARE(s.value("Pruefung").value("Grenzwerte"), QStringLiteral("n.i.O."));
    }
};

QTEST_GUILESS_MAIN(TstFiguresIni)
#include "tst_figuresini.moc"
