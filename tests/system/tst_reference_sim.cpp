// The reference curve through the running program: a varistor series stored by the operator
// panel's F key becomes the reference of a second start (section Referenz); the same varistor
// measured again passes, an avalanche element in its place fails, and each store with the
// reference set leaves its verdict in `<stem>_ref.ini`.
//
// The scripted operator always selects element "1 +", so an avalanche model like the one of the
// station's element 2 (with a softer slope) is put on that position for the failing series.
#include "support_station.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

namespace
{

struct RefIni {
    QHash<QString, QString> keys;
    bool crlf = false;
    bool section = false;
    double number(const QString &key) const
    {
        QString t = keys.value(key);
        return t.replace(u',', u'.').toDouble();
    }
};

RefIni readRefIni(const QString &path)
{
    RefIni r;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return r;
    const QByteArray raw = f.readAll();
    r.crlf = raw.endsWith("\r\n") && raw.count('\n') == raw.count("\r\n");
    const QStringList lines =
        QString::fromLatin1(raw).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    r.section = lines.value(0) == QStringLiteral("[Referenz]");
    for (const QString &l : lines.mid(1))
        r.keys.insert(l.section(u'=', 0, 0), l.section(u'=', 1));
    return r;
}

} // namespace

class TstReferenceSim : public QObject
{
    Q_OBJECT
    QTemporaryDir keep; // the reference outlives the first station's folder

private slots:
    void storedVaristorIsTheReference()
    {
        QString reference;
        {
            systest::Station st;
            QVERIFY(st.start(systest::StoreByPanelKey()));
            QVERIFY(st.waitForRx(QStringLiteral("A")));
            QString why;
            QVERIFY2(systest::RunSeries(st, "varistor", why, 90000), qPrintable(why));
            const QString crv = systest::StoreSeries(st, QStringLiteral(".crv"));
            QVERIFY2(!crv.isEmpty(), "the store wrote no curve file");
            QVERIFY(st.stopProgram());
            // Without a reference a store writes no verdict.
            QVERIFY(systest::FilesIn(st.dataDir(), QStringLiteral("*_ref.ini")).isEmpty());
            reference = keep.filePath(QStringLiteral("Referenz.crv"));
            QVERIFY(QFile::copy(crv, reference));
        }

        systest::Station st(2);
        QVERIFY(st.start(
            systest::StoreByPanelKey() +
            QStringList{QStringLiteral("[Referenz]"), QStringLiteral("Datei=") + reference}));
        QVERIFY(st.waitForRx(QStringLiteral("A")));
        const QDate today = QDate::currentDate();

        // The same varistor again.
        QString why;
        QVERIFY2(systest::RunSeries(st, "varistor", why, 90000), qPrintable(why));
        const QString passIni = systest::StoreSeries(st, QStringLiteral("_ref.ini"));
        QVERIFY2(!passIni.isEmpty(), "the store wrote no verdict");
        const RefIni pass = readRefIni(passIni);
        QVERIFY(pass.section);
        QVERIFY(pass.crlf);
        qInfo("varistor: %s points, max %s %%, rms %s %% at %s A",
              qPrintable(pass.keys.value(QStringLiteral("Punkte"))),
              qPrintable(pass.keys.value(QStringLiteral("MaxAbweichung"))),
              qPrintable(pass.keys.value(QStringLiteral("RmsAbweichung"))),
              qPrintable(pass.keys.value(QStringLiteral("StromBeiMax"))));
        QCOMPARE(pass.keys.value(QStringLiteral("Urteil")), QStringLiteral("i.O."));
        QCOMPARE(pass.keys.value(QStringLiteral("Datei")), reference);
        QCOMPARE(pass.number(QStringLiteral("Toleranz")), 10.0);
        // Compared from 2 % of the reference's highest current up.
        QCOMPARE(pass.number(QStringLiteral("Stromschwelle")), 2.0);
        QVERIFY(pass.number(QStringLiteral("VergleichAbStrom")) > 0);
        QVERIFY(pass.keys.value(QStringLiteral("Punkte")).toInt() >= 5);
        // The maximum keeps its sign (below or above the reference).
        const double maxPass = std::fabs(pass.number(QStringLiteral("MaxAbweichung")));
        QVERIFY(maxPass <= 10.0);
        QVERIFY(pass.number(QStringLiteral("RmsAbweichung")) <= maxPass);
        QVERIFY(pass.number(QStringLiteral("StromBeiMax")) > 0);
        QVERIFY(QFileInfo::exists(passIni.chopped(8) + QStringLiteral(".crv")));
        // The date is the store's own; a store across midnight may carry the next day.
        const QDate stored = QDate::fromString(pass.keys.value(QStringLiteral("Datum")),
                                               QStringLiteral("dd.MM.yyyy"));
        QVERIFY2(stored == today || stored == today.addDays(1),
                 qPrintable(pass.keys.value(QStringLiteral("Datum"))));
        static const QRegularExpression hms(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
        QVERIFY(hms.match(pass.keys.value(QStringLiteral("Zeit"))).hasMatch());

        // An avalanche element breaking down at 800 V against the 1500 V varistor. Its 50 kΩ
        // slope of the station's default crosses the whole current range within two ramp steps
        // (fewer than five points to compare); 1 MΩ spreads it over the ramp.
        QVERIFY2(systest::RunSeries(st, "avalanche rdyn=1e6", why, 90000), qPrintable(why));
        const QString failIni = systest::StoreSeries(st, QStringLiteral("_ref.ini"));
        QVERIFY2(!failIni.isEmpty(), "the second store wrote no verdict");
        QVERIFY(failIni != passIni);
        const RefIni fail = readRefIni(failIni);
        QVERIFY(fail.section);
        qInfo("avalanche: %s points, max %s %%",
              qPrintable(fail.keys.value(QStringLiteral("Punkte"))),
              qPrintable(fail.keys.value(QStringLiteral("MaxAbweichung"))));
        QCOMPARE(fail.keys.value(QStringLiteral("Urteil")), QStringLiteral("n.i.O."));
        QVERIFY(fail.keys.value(QStringLiteral("Punkte")).toInt() >= 5);
        QVERIFY(std::fabs(fail.number(QStringLiteral("MaxAbweichung"))) > 10.0);
        // The first verdict stays as it was stored.
        QCOMPARE(readRefIni(passIni).keys.value(QStringLiteral("Urteil")), QStringLiteral("i.O."));
        QVERIFY(st.stopProgram());
    }
};

QTEST_GUILESS_MAIN(TstReferenceSim)
#include "tst_reference_sim.moc"
