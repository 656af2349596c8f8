// The element figures through the running program: a varistor of known reference voltage and
// alpha (set through the simulator's element control) measured to the limit stop and stored by
// the panel's F key leaves its figures in `<stem>_kennwerte.ini`; an open element measured
// against that varistor as reference, with a limit on UBeiIref, fails both checks.
#include "support_station.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

namespace
{

// "<section>/<key>" → value, from a file in code page 1252 with CR LF.
struct Ini {
    QHash<QString, QString> keys;
    bool crlf = false;
    QString value(const char *section, const char *key) const
    {
        return keys.value(QLatin1String(section) + u'/' + QLatin1String(key));
    }
    double number(const char *section, const char *key) const
    {
        QString t = value(section, key);
        bool ok = false;
        const double v = t.replace(u',', u'.').toDouble(&ok);
        return ok ? v : qQNaN();
    }
};

Ini readIni(const QString &path)
{
    Ini r;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return r;
    const QByteArray raw = f.readAll();
    r.crlf = raw.endsWith("\r\n") && raw.count('\n') == raw.count("\r\n");
    QString section;
    for (const QString &l :
         QString::fromLatin1(raw).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        if (l.startsWith(u'['))
            section = l.mid(1, l.size() - 2);
        else
            r.keys.insert(section + u'/' + l.section(u'=', 0, 0), l.section(u'=', 1));
    }
    return r;
}

} // namespace

class TstFiguresSim : public QObject
{
    Q_OBJECT
    QTemporaryDir keep; // the reference outlives the first station's folder
    QString reference;

private slots:
    // 1 mA at 1500 V, alpha 10, on the 1 mA range: U(0.5 mA) = 1500 V * 0.5^(1/10) = 1399.55 V.
    void varistorFigures()
    {
        systest::Station st;
        QVERIFY(st.start(systest::StoreByPanelKey()));
        QVERIFY(st.waitForRx(QStringLiteral("A")));
        QString why;
        QVERIFY2(systest::RunSeries(st, "varistor uref=1500 iref=1e-3 alpha=10", why, 120000),
                 qPrintable(why));
        const QString ini = systest::StoreSeries(st, QStringLiteral("_kennwerte.ini"));
        QVERIFY2(!ini.isEmpty(), "the store wrote no figures");
        const Ini k = readIni(ini);
        QVERIFY(k.crlf);
        QCOMPARE(k.value("Kennwerte", "Serienende"), QStringLiteral("Grenzwertstopp"));
        QVERIFY(k.value("Kennwerte", "Punkte").toInt() >= 10);
        qInfo("varistor: UBeiIref %s V, alpha %s, RDyn %s Ohm, ILeck %s A at %s V",
              qPrintable(k.value("UBeiIref", "Wert")), qPrintable(k.value("Alpha", "Wert")),
              qPrintable(k.value("RDyn", "Wert")), qPrintable(k.value("ILeck", "Wert")),
              qPrintable(k.value("ILeck", "BeiSpannung")));
        // Taken at 50 % of the 1 mA range.
        QCOMPARE(k.number("UBeiIref", "BeiStrom"), 5e-4);
        const double u = k.number("UBeiIref", "Wert");
        QVERIFY2(std::abs(u - 1399.55) <= 0.005 * 1399.55, qPrintable(k.value("UBeiIref", "Wert")));
        const double alpha = k.number("Alpha", "Wert");
        QVERIFY2(std::abs(alpha - 10.0) <= 0.02 * 10.0, qPrintable(k.value("Alpha", "Wert")));
        // No check configured: the verdict is "—".
        QCOMPARE(k.value("Pruefung", "Grenzwerte"), QString());
        QCOMPARE(k.value("Pruefung", "Urteil"), QStringLiteral("\x97")); // "—" in 1252
        // The settings' section was written with its defaults at first use.
        QCOMPARE(st.iniValue(QStringLiteral("Kennwerte"), QStringLiteral("Iref")),
                 QStringLiteral("50 %"));
        QCOMPARE(st.iniValue(QStringLiteral("Kennwerte"), QStringLiteral("ULeck")),
                 QStringLiteral("80 %"));

        const QString crv = ini.chopped(int(qstrlen("_kennwerte.ini"))) + QStringLiteral(".crv");
        QVERIFY(QFile::exists(crv));
        QVERIFY(st.stopProgram());
        reference = keep.filePath(QStringLiteral("Referenz.crv"));
        QVERIFY(QFile::copy(crv, reference));
    }

    // A broken lead: 1e13 Ohm climbs to the voltage limit (1600 V) carrying nothing. Against
    // the varistor's curve it never conducts where the reference does, and UBeiIref is never
    // reached: both checks fail, and so does the series.
    void openElementFails()
    {
        QVERIFY2(QFile::exists(reference), "needs the varistor of the test before");
        systest::Station st(2);
        QVERIFY(st.start(
            systest::StoreByPanelKey() +
            QStringList{QStringLiteral("[Referenz]"), QStringLiteral("Datei=") + reference,
                        QStringLiteral("[Kennwerte]"), QStringLiteral("UBeiIrefMin=1000 V")}));
        QVERIFY(st.waitForRx(QStringLiteral("A")));
        QString why;
        QVERIFY2(systest::RunSeries(st, "resistor r=1e13", why, 120000), qPrintable(why));
        const QString ini = systest::StoreSeries(st, QStringLiteral("_kennwerte.ini"));
        QVERIFY2(!ini.isEmpty(), "the store wrote no figures");
        const Ini k = readIni(ini);
        // The situation: a series to the limit stop in which nothing was reached.
        QCOMPARE(k.value("Kennwerte", "Serienende"), QStringLiteral("Grenzwertstopp"));
        QVERIFY(k.value("Kennwerte", "Punkte").toInt() >= 10);
        QCOMPARE(k.value("UBeiIref", "Wert"), QString());
        QCOMPARE(k.number("UBeiIref", "Min"), 1000.0);

        QCOMPARE(k.value("Pruefung", "Referenz"), QStringLiteral("n.i.O."));
        QCOMPARE(k.value("Pruefung", "ReferenzGrund"),
                 QStringLiteral("leitet nicht im Referenzbereich"));
        QCOMPARE(k.value("Pruefung", "Grenzwerte"), QStringLiteral("n.i.O."));
        QCOMPARE(k.value("Pruefung", "GrenzwerteGrund"),
                 QStringLiteral("U bei Iref nicht erreicht"));
        QCOMPARE(k.value("Pruefung", "Urteil"), QStringLiteral("n.i.O."));
        // The reference's own file says the same.
        const Ini ref =
            readIni(ini.chopped(int(qstrlen("_kennwerte.ini"))) + QStringLiteral("_ref.ini"));
        QCOMPARE(ref.value("Referenz", "Urteil"), QStringLiteral("n.i.O."));
        QCOMPARE(ref.value("Referenz", "Punkte"), QStringLiteral("0"));
        QVERIFY(st.stopProgram());
    }
};

QTEST_GUILESS_MAIN(TstFiguresSim)
#include "tst_figures_sim.moc"
