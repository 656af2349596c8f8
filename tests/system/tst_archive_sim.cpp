// The record archive through the running program: a series stored by the panel's F key has
// `<stem>.h5` beside its other files, every record of the series in it (read with h5py); a
// program killed (SIGKILL) in the middle of a series leaves its spill file, which the next
// start turns into "Wiederhergestellt_….h5" holding every record that was written before the
// kill, and tells the operator.
#include "support_station.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>
#include <csignal>

namespace
{

QStringList storeByPanelKey()
{
    return {QStringLiteral("[Programm]"), QStringLiteral("FTastenbelegung=3"),
            QStringLiteral("Titeleingeben=false")};
}

QString dataDir(const systest::Station &st)
{
    return st.stationDir() + QStringLiteral("/Data");
}

QStringList filesIn(const QString &folder, const QString &pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
}

// An archive as h5py sees it: its attributes, and per record whether its index follows the one
// before and whether its own codes give its maximum point.
const char *ArchiveCheck = R"(
import h5py, json, sys
f = h5py.File(sys.argv[1], 'r')
t = f['Aufzeichnungen'][:]
U = f['U']
consecutive = all(int(t['index'][k]) == k for k in range(len(t)))
maxima = 0
for k in range(len(t)):
    m = int(t['max_index'][k])
    u = (int(U[k, m]) - int(t['offset_u'][k])) * float(t['factor_u'][k])
    if abs(u - float(t['u_max'][k])) <= 1e-6 * max(1.0, abs(float(t['u_max'][k]))): maxima += 1
print(json.dumps({'records': len(t), 'consecutive': consecutive, 'maxima': maxima,
  'missing': int(f.attrs['missing_records']), 'unit_u': f.attrs['unit_u'].decode(),
  'settings': f.attrs['settings'].decode(), 'length': int(t['length'][0]) if len(t) else 0,
  'element': int(f.attrs['element']), 'ac_mode': int(f.attrs['ac_mode'])}))
)";

// Complete frames of a spill file, counted without the program's code: marker, size, payload,
// CRC-32 of the payload.
const char *SpillFrames = R"(
import struct, sys, zlib
b = open(sys.argv[1], 'rb').read()
p = 8 + 4 + 4
for _ in range(3):
    n = struct.unpack_from('<I', b, p)[0]; p += 4 + n
p += 8 + 4 if b[:8] == b'VRTSPL02' else 4
frames = 0
while p + 8 <= len(b):
    marker, n = struct.unpack_from('<II', b, p)
    if marker != 0x52544652 or p + 12 + n > len(b): break
    if struct.unpack_from('<I', b, p + 8 + n)[0] != zlib.crc32(b[p + 8:p + 8 + n]): break
    frames += 1; p += 12 + n
print(frames)
)";

QJsonObject python(const char *script, const QString &file, QString &why)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QString::fromLatin1(script), file});
    if (!py.waitForFinished(120000) || py.exitCode() != 0) {
        why = QString::fromUtf8(py.readAllStandardError());
        return {};
    }
    const QByteArray out = py.readAllStandardOutput().trimmed();
    if (!out.startsWith('{')) return {{QStringLiteral("value"), out.toInt()}};
    return QJsonDocument::fromJson(out).object();
}

bool startDemo(systest::Station &st)
{
    return st.sim().control("dut 1+ varistor uref=1500 iref=1e-3 alpha=10") == "ok" &&
           st.sim().control("operator demo") == "ok";
}

QString demoState(systest::Station &st)
{
    return st.sim().status().value(QStringLiteral("demo")).toString();
}

} // namespace

class TstArchiveSim : public QObject
{
    Q_OBJECT
private slots:
    void storedSeriesHasItsArchive()
    {
        systest::Station st;
        QVERIFY(st.start(storeByPanelKey()));
        QVERIFY(st.waitForRx(QStringLiteral("A")));
        QVERIFY(startDemo(st));
        QVERIFY(QTest::qWaitFor([&] { return demoState(st) == QStringLiteral("done"); }, 120000));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QStringList rx = st.received();
                const qsizetype x = rx.lastIndexOf(QStringLiteral("X"));
                return x >= 0 && rx.indexOf(QStringLiteral("S0"), x) > x;
            },
            10000));
        QVERIFY(st.sim().control("panel F") == "ok");
        QVERIFY(QTest::qWaitFor([&] { return !filesIn(dataDir(st), "*.h5").isEmpty(); }, 30000));
        const QStringList h5 = filesIn(dataDir(st), "*.h5");
        QCOMPARE(h5.size(), 1);
        const QString stem = h5[0].chopped(3);
        // Beside the other files of the series, under the same stem.
        QVERIFY(QFile::exists(dataDir(st) + u'/' + stem + QStringLiteral(".crv")));
        QString why;
        const QJsonObject a = python(ArchiveCheck, dataDir(st) + u'/' + h5[0], why);
        QVERIFY2(!a.isEmpty(), qPrintable(why));
        const int records = a[QStringLiteral("records")].toInt();
        // The series ran to the limit stop: many records, none missing, each whole.
        QVERIFY2(records >= 10, qPrintable(QString::number(records)));
        QCOMPARE(a[QStringLiteral("missing")].toInt(), 0);
        QVERIFY(a[QStringLiteral("consecutive")].toBool());
        QCOMPARE(a[QStringLiteral("maxima")].toInt(), records);
        QCOMPARE(a[QStringLiteral("unit_u")].toString(), QStringLiteral("kV"));
        QVERIFY(
            a[QStringLiteral("settings")].toString().contains(QStringLiteral("FTastenbelegung=3")));
        // The unit's element as the unit reported it (the demo measures a DC element).
        const int element = st.sim().status().value(QStringLiteral("element")).toInt();
        QVERIFY(element >= 1 && element <= 4);
        QCOMPARE(a[QStringLiteral("element")].toInt(), element);
        QCOMPARE(a[QStringLiteral("ac_mode")].toInt(), 0);
        // Stored: no spill file stays after a normal end.
        QVERIFY(st.stopProgram());
        QVERIFY(filesIn(dataDir(st), "*.spill").isEmpty());
        qInfo("%d records of %d samples in %s", records, a[QStringLiteral("length")].toInt(),
              qPrintable(h5[0]));
    }

    void killedSeriesIsRecoveredAtNextStart()
    {
        systest::Station st;
        QVERIFY(st.start());
        QVERIFY(st.waitForRx(QStringLiteral("A")));
        QVERIFY(startDemo(st));
        const QString spill = dataDir(st) + QStringLiteral("/vrt900_archiv.spill");
        const QString copy = st.stationDir() + QStringLiteral("/before-kill.spill");
        // Until at least five records are in the spill file while the series still runs.
        int frames = 0;
        QString why;
        QVERIFY(QTest::qWaitFor(
            [&] {
                QFile::remove(copy);
                if (!QFile::copy(spill, copy)) return false;
                frames = python(SpillFrames, copy, why)[QStringLiteral("value")].toInt();
                return frames >= 5;
            },
            60000));
        const QString state = demoState(st);
        ::kill(pid_t(st.program().processId()), SIGKILL);
        QVERIFY(st.program().waitForFinished(10000));
        // The kill landed in the series: the scripted operator had not finished it.
        QVERIFY2(state != QStringLiteral("done") && !state.startsWith(QStringLiteral("failed")),
                 qPrintable(state));
        QCOMPARE(st.program().exitStatus(), QProcess::CrashExit);
        QVERIFY(QFile::exists(spill));

        QVERIFY(st.restartProgram());
        QVERIFY(QTest::qWaitFor(
            [&] { return !filesIn(dataDir(st), "Wiederhergestellt_*.h5").isEmpty(); }, 30000));
        QVERIFY(QTest::qWaitFor([&] { return !QFile::exists(spill); }, 10000));
        const QString h5 = dataDir(st) + u'/' + filesIn(dataDir(st), "Wiederhergestellt_*.h5")[0];
        const QJsonObject a = python(ArchiveCheck, h5, why);
        QVERIFY2(!a.isEmpty(), qPrintable(why));
        const int records = a[QStringLiteral("records")].toInt();
        QVERIFY2(records >= frames,
                 qPrintable(
                     QStringLiteral("%1 recovered, %2 before the kill").arg(records).arg(frames)));
        QVERIFY(a[QStringLiteral("consecutive")].toBool());
        QCOMPARE(a[QStringLiteral("maxima")].toInt(), records);
        QVERIFY(st.stopProgram());
        // The operator was told (message window and log).
        bool told = false;
        for (const QString &l : st.logLines())
            told = told || l.contains(QStringLiteral("Archiv einer abgebrochenen Messreihe "
                                                     "wiederhergestellt"));
        QVERIFY(told);
        qInfo("%d records in the spill file before the kill, %d recovered", frames, records);
    }
};

QTEST_GUILESS_MAIN(TstArchiveSim)
#include "tst_archive_sim.moc"
