// The record archive through the running program: a series stored by the panel's F key has
// `<stem>.h5` beside its other files, every record of the series in it (read with h5py); a
// program killed (SIGKILL) in the middle of a series leaves its spill file, which the next
// start turns into "Wiederhergestellt_….h5" holding every record that was written before the
// kill, and tells the operator.
#include "support_desktop.h"
#include "support_station.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{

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
if b[:8] != b'VRTSPL01':
    p += 8  # element and flags
    if b[:8] == b'VRTSPL03': p += 4 + struct.unpack_from('<I', b, p)[0]  # the element's ID
p += 4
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

QString demoState(systest::Station &st)
{
    return st.sim().status().value(QStringLiteral("demo")).toString();
}

// The scripted operator's series started and the program killed (SIGKILL) once at least five
// records are in its spill file while the series runs: `frames` the complete frames of a copy
// taken just before the kill, `state` the scripted operator's state then.
bool killInSeries(systest::Station &st, int &frames, QString &state, QString &why)
{
    if (!systest::StartSeries(st)) {
        why = QStringLiteral("the series did not start");
        return false;
    }
    const QString spill = st.dataDir() + QStringLiteral("/vrt900_archiv.spill");
    const QString copy = st.stationDir() + QStringLiteral("/before-kill.spill");
    frames = 0;
    if (!QTest::qWaitFor(
            [&] {
                QFile::remove(copy);
                if (!QFile::copy(spill, copy)) return false;
                frames = python(SpillFrames, copy, why)[QStringLiteral("value")].toInt();
                return frames >= 5;
            },
            60000)) {
        why = QStringLiteral("%1 records in the spill file: %2").arg(frames).arg(why);
        return false;
    }
    state = demoState(st);
    ::kill(pid_t(st.program().processId()), SIGKILL);
    if (!st.program().waitForFinished(10000)) {
        why = QStringLiteral("the killed program did not end");
        return false;
    }
    return true;
}

// An archive as another writer could make it (h5py): the store's layout, one record of 100
// samples, with one thing changed (argv[2]).
const char *CraftArchive = R"(
import h5py, numpy as np, sys
kind = sys.argv[2]
i4, f8 = '<i4', '<f8'
row = np.dtype([('index', '<u4'), ('time_ns', '<i8'), ('sample_frequency', f8), ('length', i4),
  ('range_u', i4), ('range_i', i4), ('offset_u', i4), ('offset_i', i4), ('factor_u', '<f4'),
  ('factor_i', '<f4'), ('setpoint', f8), ('max_index', i4), ('u_max', f8), ('i_max', f8),
  ('max_methode', i4), ('compensation_mark', i4), ('capacitance_pf', f8), ('code_bottom_u', i4),
  ('code_top_u', i4), ('code_bottom_i', i4), ('code_top_i', i4), ('limit_u', f8), ('limit_i', f8)])
n = 2**40 if kind == 'records' else 1
cols = 2**40 if kind == 'shape' else 100
with h5py.File(sys.argv[1], 'w') as f:
    f.attrs['series'] = np.uint32(1)
    f.attrs['records'] = np.uint64(n)
    f.attrs['missing_records'] = np.uint64(0)
    for k, v in (('unit_u', b'kV'), ('unit_i', b'mA'), ('settings', b'[Programm]')):
        f.attrs[k] = np.bytes_(v)
    if kind == 'records':
        f.create_dataset('Aufzeichnungen', shape=(n,), dtype=row, chunks=(1024,))
    else:
        t = np.zeros(n, dtype=row)
        t['length'] = -1 if kind == 'length' else 100
        t['sample_frequency'] = 1e6
        f['Aufzeichnungen'] = t
    codes = '<f4' if kind == 'type' else '<u2'
    for name in ('U', 'I'):
        d = f.create_dataset(name, shape=(n, cols), dtype=codes, chunks=(1, min(cols, 1024)))
        if kind not in ('shape', 'records'): d[0, :] = np.arange(cols)
)";

bool craft(const QString &path, const QString &kind, QString &why)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QString::fromLatin1(CraftArchive), path, kind});
    if (py.waitForFinished(60000) && py.exitCode() == 0 && QFile::exists(path)) return true;
    why = QString::fromUtf8(py.readAllStandardError());
    return false;
}

// A spill file of the program's layout: its head, two good records of 100 samples, then a
// frame whose checksum is right but whose record claims a length of -5.
const char *CraftSpill = R"(
import struct, sys, zlib
HEADER = 136  # sizeof(core::ArchiveRecordHeader)
head = b'VRTSPL02' + struct.pack('<II', HEADER, 3)
for s in (b'kV', b'mA', b'[Programm]'): head += struct.pack('<I', len(s)) + s
head += struct.pack('<iI', 1, 0)
head += struct.pack('<I', zlib.crc32(head))
def frame(length, codes):
    h = bytearray(HEADER)
    struct.pack_into('<II', h, 0, 3, frame.k); frame.k += 1
    struct.pack_into('<d', h, 16, 1e6)
    struct.pack_into('<i', h, 24, length)
    p = bytes(h) + codes
    return struct.pack('<II', 0x52544652, len(p)) + p + struct.pack('<I', zlib.crc32(p))
frame.k = 0
body = frame(100, bytes(400)) + frame(100, bytes(400)) + frame(-5, b'')
open(sys.argv[1], 'wb').write(head + body)
)";

} // namespace

class TstArchiveSim : public QObject
{
    Q_OBJECT
private slots:
    void storedSeriesHasItsArchive()
    {
        systest::Station st;
        QVERIFY(st.start(systest::StoreByPanelKey()));
        QVERIFY(st.waitForRx(QStringLiteral("A")));
        QVERIFY(systest::StartSeries(st));
        QVERIFY(QTest::qWaitFor([&] { return demoState(st) == QStringLiteral("done"); }, 120000));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QStringList rx = st.received();
                const qsizetype x = rx.lastIndexOf(QStringLiteral("X"));
                return x >= 0 && rx.indexOf(QStringLiteral("S0"), x) > x;
            },
            10000));
        QVERIFY(st.sim().control("panel F") == "ok");
        QVERIFY(QTest::qWaitFor([&] { return !systest::FilesIn(st.dataDir(), "*.h5").isEmpty(); },
                                30000));
        const QStringList h5 = systest::FilesIn(st.dataDir(), "*.h5");
        QCOMPARE(h5.size(), 1);
        const QString stem = h5[0].chopped(3);
        // Beside the other files of the series, under the same stem.
        QVERIFY(QFile::exists(st.dataDir() + u'/' + stem + QStringLiteral(".crv")));
        QString why;
        const QJsonObject a = python(ArchiveCheck, st.dataDir() + u'/' + h5[0], why);
        QVERIFY2(!a.isEmpty(), qPrintable(why));
        const int records = a[QStringLiteral("records")].toInt();
        // The series ran to the limit stop: every record the simulator made is in the archive
        // but the last, which the limit stop may leave unpublished; none missing, each whole.
        const qint64 made = st.sim().status().value(QStringLiteral("records")).toInteger();
        QVERIFY2(made >= 10, qPrintable(QString::number(made)));
        QVERIFY2(records == made || records == made - 1,
                 qPrintable(QStringLiteral("%1 in the archive, %2 made").arg(records).arg(made)));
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
        QVERIFY(systest::FilesIn(st.dataDir(), "*.spill").isEmpty());
        qInfo("%d records of %d samples in %s, %lld made by the simulator", records,
              a[QStringLiteral("length")].toInt(), qPrintable(h5[0]), made);
    }

    // A shorted element: the unit reports its fault current at once and the series ends before
    // its first record. Stored after a series that had records, it gets no archive: the spill
    // file there is the last series'.
    void seriesWithoutRecordsGetsNoArchive()
    {
        systest::Station st;
        QVERIFY(st.start(systest::StoreByPanelKey()));
        QVERIFY(st.waitForRx(QStringLiteral("A")));
        QString why;
        QVERIFY2(systest::RunSeries(st, "varistor uref=1500 iref=1e-3 alpha=10", why, 120000),
                 qPrintable(why));
        const QString first = systest::StoreSeries(st, QStringLiteral(".h5"));
        QVERIFY(!first.isEmpty());

        const qsizetype faults =
            st.logLines().filter(QStringLiteral("Fehlerstromerkennung")).size();
        QCOMPARE(st.sim().control("dut 1+ resistor r=100"), QByteArray("ok"));
        QCOMPARE(st.sim().control("operator demo"), QByteArray("ok"));
        QVERIFY2(
            QTest::qWaitFor(
                [&] {
                    return st.logLines().filter(QStringLiteral("Fehlerstromerkennung")).size() >
                           faults;
                },
                60000),
            "the unit's fault current was never reported");
        QVERIFY(QTest::qWaitFor(
            [&] { return !st.sim().status().value(QStringLiteral("measuring")).toBool(); }, 30000));
        const QString second = systest::StoreSeries(st, QStringLiteral(".crv"));
        QVERIFY(!second.isEmpty());
        QVERIFY(QTest::qWaitFor(
            [&] {
                return st.logLines().filter(QStringLiteral("Messreihe gespeichert")).size() == 2;
            },
            30000));
        QVERIFY(st.stopProgram());
        QCOMPARE(systest::FilesIn(st.dataDir(), "*.h5"), QStringList{QFileInfo(first).fileName()});
    }

    // A long series of 50 000-sample records stored with the panel's F: while `<stem>.h5` is
    // still being written the program answers the panel (knob C turned: the unit gets the new
    // element), refuses a second store as it refuses every store during a store, and starts no
    // series into the spill file being read. The archive is complete when the store ends.
    void storeLeavesTheProgramAnswering()
    {
        systest::Station st;
        QVERIFY(st.start(systest::StoreByPanelKey() +
                         QStringList{QStringLiteral("[ADCSetup]"),
                                     QStringLiteral("SamplefreqDC=5000000"),
                                     QStringLiteral("ZeitDCms=10")}));
        QVERIFY(st.waitForRx(QStringLiteral("A"), 1, 15000));
        // A slow variac: a few hundred records of 200 kB before the limit stop.
        QCOMPARE(st.sim().control("slew 8"), QByteArray("ok"));
        QString why;
        QVERIFY2(systest::RunSeries(st, "varistor uref=1500 iref=1e-3 alpha=10", why, 180000),
                 qPrintable(why));
        const qint64 made = st.sim().status().value(QStringLiteral("records")).toInteger();
        auto count = [&](const QString &prefix) {
            return st.received().filter(QRegularExpression(u'^' + prefix)).size();
        };
        const qsizetype starts = count(QStringLiteral("O$")), turns = count(QStringLiteral("BR"));

        QCOMPARE(st.sim().control("panel F"), QByteArray("ok"));
        auto writing = [&] { return !systest::FilesIn(st.dataDir(), "*.h5.~vrtsave-*").isEmpty(); };
        QVERIFY2(QTest::qWaitFor(writing, 60000), "the archive was never written");
        // Start, store again, turn knob C; the program takes them in this order.
        QCOMPARE(st.sim().control("panel S"), QByteArray("ok"));
        QCOMPARE(st.sim().control("panel F"), QByteArray("ok"));
        QCOMPARE(st.sim().control("panel C+1"), QByteArray("ok"));
        QVERIFY2(QTest::qWaitFor([&] { return count(QStringLiteral("BR")) > turns; }, 20000),
                 "knob C not answered");
        const bool stillWriting = writing() && systest::FilesIn(st.dataDir(), "*.h5").isEmpty();
        QVERIFY2(stillWriting, "the store had ended before the program answered the panel");

        QVERIFY(QTest::qWaitFor([&] { return !systest::FilesIn(st.dataDir(), "*.h5").isEmpty(); },
                                120000));
        // Knob C back: whatever the panel sent before it has been taken.
        QCOMPARE(st.sim().control("panel C-1"), QByteArray("ok"));
        QVERIFY(QTest::qWaitFor([&] { return count(QStringLiteral("BR")) > turns + 1; }, 20000));
        QCOMPARE(systest::FilesIn(st.dataDir(), "*.h5").size(), 1);
        QCOMPARE(systest::FilesIn(st.dataDir(), "*.crv").size(), 1);
        QCOMPARE(count(QStringLiteral("O$")), starts);

        const QString h5 = st.dataDir() + u'/' + systest::FilesIn(st.dataDir(), "*.h5")[0];
        const QJsonObject a = python(ArchiveCheck, h5, why);
        QVERIFY2(!a.isEmpty(), qPrintable(why));
        const int records = a[QStringLiteral("records")].toInt();
        const int missing = a[QStringLiteral("missing")].toInt();
        QCOMPARE(a[QStringLiteral("length")].toInt(), 50000);
        QVERIFY2(records + missing == made || records + missing == made - 1,
                 qPrintable(QStringLiteral("%1 in the archive, %2 missing, %3 made")
                                .arg(records)
                                .arg(missing)
                                .arg(made)));
        QCOMPARE(a[QStringLiteral("maxima")].toInt(), records);
        QVERIFY(st.stopProgram());
        const QStringList log = st.logLines();
        QCOMPARE(log.filter(QStringLiteral("Archiv wird noch geschrieben: kein Start")).size(), 1);
        QCOMPARE(log.filter(QStringLiteral("Messreihe gespeichert")).size(), 1);
        qInfo("%d records of 50 000 samples stored (%d missing), %lld made", records, missing,
              made);
    }

    void killedSeriesIsRecoveredAtNextStart()
    {
        systest::Station st;
        QVERIFY(st.start());
        QVERIFY(st.waitForRx(QStringLiteral("A")));
        const QString spill = st.dataDir() + QStringLiteral("/vrt900_archiv.spill");
        int frames = 0;
        QString state, why;
        QVERIFY2(killInSeries(st, frames, state, why), qPrintable(why));
        // The kill landed in the series: the scripted operator had not finished it.
        QVERIFY2(state != QStringLiteral("done") && !state.startsWith(QStringLiteral("failed")),
                 qPrintable(state));
        QCOMPARE(st.program().exitStatus(), QProcess::CrashExit);
        QVERIFY(QFile::exists(spill));

        QVERIFY(st.restartProgram());
        QVERIFY(QTest::qWaitFor(
            [&] { return !systest::FilesIn(st.dataDir(), "Wiederhergestellt_*.h5").isEmpty(); },
            30000));
        QVERIFY(QTest::qWaitFor([&] { return !QFile::exists(spill); }, 10000));
        const QString h5 =
            st.dataDir() + u'/' + systest::FilesIn(st.dataDir(), "Wiederhergestellt_*.h5")[0];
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

    // A spill file another living program still writes (it holds the file's lock: an earlier
    // instance still ending) is not recovered from under it: the start says it waits, shows the
    // busy window, and the program answers meanwhile — knob C reaches the unit, key B opens the
    // panel window, and S (panel and key) starts no series into that file. The recovery runs as
    // soon as the lock is let go, so it was certainly still to come when those were handled;
    // the busy window goes with its end.
    void recoveryLeavesTheProgramAnswering()
    {
        systest::Desktop d;
        QVERIFY(d.start());
        systest::Station st;
        QVERIFY(st.startOn(d.display()));
        const QString first = d.mainWindow(st.program().processId());
        QVERIFY(!first.isEmpty());
        d.activate(first);
        QTRY_COMPARE_WITH_TIMEOUT(d.activeWindow(), first, 10000);
        const QString spill = st.dataDir() + QStringLiteral("/vrt900_archiv.spill");
        int frames = 0;
        QString state, why;
        QVERIFY2(killInSeries(st, frames, state, why), qPrintable(why));
        QVERIFY(QFile::exists(spill));

        // The other program: holds the spill file's lock as its writer does.
        const int held = ::open(QFile::encodeName(spill).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        auto release = qScopeGuard([held] { ::close(held); });
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

        auto count = [&](const QString &prefix) {
            return st.received().filter(QRegularExpression(u'^' + prefix)).size();
        };
        auto logged = [&](const QString &text) { return st.logLines().filter(text).size(); };
        auto recovered = [&] {
            return !systest::FilesIn(st.dataDir(), "Wiederhergestellt_*.h5").isEmpty();
        };
        const QString waits = QStringLiteral("Archiv einer abgebrochenen Messreihe wartet: ") +
                              spill + QStringLiteral(" wird noch von einem anderen Programm");
        const QString done =
            QStringLiteral("Archiv einer abgebrochenen Messreihe wiederhergestellt");
        const qsizetype starts = count(QStringLiteral("O$")), turns = count(QStringLiteral("BR"));
        QVERIFY(st.restartProgram());
        QVERIFY2(QTest::qWaitFor([&] { return logged(waits) == 1; }, 30000),
                 "the program did not say that the recovery waits");
        QVERIFY(st.waitForRx(QStringLiteral("A"), 2, 30000));
        const qint64 pid = st.program().processId();
        const QString busyTitle = QStringLiteral("^Stelle Archiv einer abgebrochenen Messreihe");
        QVERIFY2(!d.waitForWindow(pid, busyTitle, 10000).isEmpty(),
                 "no busy window while the recovery waits");
        const QString main = d.mainWindow(pid);
        QVERIFY(!main.isEmpty());
        d.activate(main);
        QTRY_COMPARE_WITH_TIMEOUT(d.activeWindow(), main, 10000);

        QCOMPARE(st.sim().control("panel S"), QByteArray("ok"));
        QCOMPARE(st.sim().control("panel C+1"), QByteArray("ok"));
        QVERIFY2(QTest::qWaitFor([&] { return count(QStringLiteral("BR")) > turns; }, 20000),
                 "knob C not answered");
        d.key(QStringLiteral("s"));
        d.key(QStringLiteral("b"));
        QTRY_VERIFY_WITH_TIMEOUT(d.isVisible(QStringLiteral("Bedienpanel")), 10000);
        // All of it while the recovery had not run: its file untouched, nothing recovered.
        QVERIFY(QFile::exists(spill));
        QVERIFY(!recovered());
        QCOMPARE(logged(done), 0);
        QCOMPARE(count(QStringLiteral("O$")), starts);
        QCOMPARE(d.windowCount(pid, busyTitle), 1);

        release.dismiss();
        ::close(held);
        QVERIFY2(QTest::qWaitFor(recovered, 60000), "not recovered after the lock was let go");
        QVERIFY(QTest::qWaitFor([&] { return !QFile::exists(spill); }, 10000));
        QVERIFY2(QTest::qWaitFor([&] { return d.windowCount(pid, busyTitle) == 0; }, 10000),
                 "the busy window stayed after the recovery");
        const QJsonObject a = python(
            ArchiveCheck,
            st.dataDir() + u'/' + systest::FilesIn(st.dataDir(), "Wiederhergestellt_*.h5")[0], why);
        QVERIFY2(!a.isEmpty(), qPrintable(why));
        QVERIFY2(a[QStringLiteral("records")].toInt() >= frames,
                 qPrintable(QStringLiteral("%1 recovered, %2 before the kill")
                                .arg(a[QStringLiteral("records")].toInt())
                                .arg(frames)));
        QVERIFY(a[QStringLiteral("consecutive")].toBool());
        QCOMPARE(count(QStringLiteral("O$")), starts);
        QVERIFY(st.stopProgram());
        QVERIFY(logged(QStringLiteral("Archiv wird noch geschrieben: kein Start")) >= 1);
        QVERIFY(logged(done) >= 1);
        QCOMPARE(logged(waits), 1);
    }

    // Archives whose declared sizes and types are not the store's, given to `vrt900 --replay`:
    // refused with the reason, the program ends normally (it used to abort on the sizes).
    void hostileArchiveByReplayArgument_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("U 1 x 2^40") << "shape"
                                    << "Länge der Aufzeichnungen 1099511627776";
        QTest::newRow("2^40 records") << "records"
                                      << "Anzahl der Aufzeichnungen";
        QTest::newRow("length -1") << "length"
                                   << "Länge der Aufzeichnung 0: -1";
        QTest::newRow("codes as floats") << "type"
                                         << "Aufbau unbekannt";
    }
    void hostileArchiveByReplayArgument()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir tmp;
        const QString file = tmp.filePath(QStringLiteral("Serie.h5"));
        QString why;
        QVERIFY2(craft(file, kind, why), qPrintable(why));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("VRT_BIN_DIR", QStringLiteral(VRT_BIN_DIR)) +
                    QStringLiteral("/src/app/vrt900"),
                {QStringLiteral("--replay"), file});
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(p.exitStatus() == QProcess::NormalExit, qPrintable(err));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(err.startsWith(QStringLiteral("Die Datei ist kein lesbares Archiv einer "
                                               "Messreihe")) &&
                     err.contains(file + QStringLiteral(": ") + reason),
                 qPrintable(err));
    }

    // The same through the chart menu's "Serie abspielen…" of a live session: the message
    // window and the log say why, the session goes on (it used to abort, its unstored curve
    // lost).
    void hostileArchiveByMenu()
    {
        systest::Desktop d;
        QVERIFY(d.start());
        systest::Station st;
        QVERIFY(st.startOn(d.display()));
        const QString file = st.stationDir() + QStringLiteral("/Serie.h5");
        QString why;
        QVERIFY2(craft(file, QStringLiteral("shape"), why), qPrintable(why));
        const qint64 pid = st.program().processId();
        const QString main = d.mainWindow(pid);
        QVERIFY(!main.isEmpty());
        d.activate(main);
        int height = 0;
        for (const QByteArray &l :
             d.run(QStringLiteral("xdotool"),
                   {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), main})
                 .split('\n'))
            if (l.startsWith("HEIGHT=")) height = l.mid(7).toInt();
        QVERIFY(height > 300);
        auto visible = [&] {
            return d
                .run(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--pid"), QString::number(pid)})
                .split('\n')
                .size();
        };
        const qsizetype before = visible();
        // Right click low on the chart's left, the menu's last entry, the file typed in.
        d.run(QStringLiteral("xdotool"),
              {QStringLiteral("mousemove"), QStringLiteral("--window"), main, QStringLiteral("60"),
               QString::number(height - 80)});
        d.run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("3")});
        QVERIFY2(QTest::qWaitFor([&] { return visible() > before; }, 10000), "no menu");
        d.key(QStringLiteral("Up"));
        d.key(QStringLiteral("Return"));
        QVERIFY2(!d.waitForWindow(pid, QStringLiteral("Serie abspielen")).isEmpty(),
                 "no file dialog");
        // At a person's pace: keys a few milliseconds apart ending in Enter are a scanner's.
        d.run(QStringLiteral("xdotool"),
              {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), file});
        d.key(QStringLiteral("Return"));
        // Said in the log (the message window logs what it shows) while the program runs on.
        const QString said = QStringLiteral("Die Datei ist kein lesbares Archiv einer Messreihe");
        auto told = [&] {
            for (const QString &l : st.logLines())
                if (l.contains(said) && l.contains(QStringLiteral("1099511627776"))) return true;
            return false;
        };
        QVERIFY2(QTest::qWaitFor(told, 30000) || st.program().state() == QProcess::NotRunning,
                 "not told");
        QVERIFY2(st.program().state() == QProcess::Running,
                 qPrintable(QStringLiteral("the program ended: exit status %1, code %2")
                                .arg(int(st.program().exitStatus()))
                                .arg(st.program().exitCode())));
        QVERIFY(told());
        QVERIFY(d.visibleWindows(pid, QStringLiteral("^Wiedergabe")).isEmpty());
        QVERIFY(st.stopProgram());
        QCOMPARE(st.program().exitStatus(), QProcess::NormalExit);
    }

    // A spill file with a frame no writer leaves, found at a start: kept aside as it is, the
    // operator told once; the next start neither crashes on it nor tells again (it used to
    // crash at every start while the file was there).
    void hostileSpillAtStart()
    {
        systest::Station st;
        QVERIFY(st.start());
        QVERIFY(st.waitForRx(QStringLiteral("A")));
        QVERIFY(st.stopProgram());
        const QString spill = st.dataDir() + QStringLiteral("/vrt900_archiv.spill");
        QProcess py;
        py.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(CraftSpill), spill});
        QVERIFY(py.waitForFinished(60000) && py.exitCode() == 0);
        QFile f(spill);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        f.close();
        QVERIFY(content.size() > 2 * 548);

        auto toldTimes = [&] {
            int n = 0;
            for (const QString &l : st.logLines())
                n += l.contains(QStringLiteral("Archiv einer abgebrochenen Messreihe nicht "
                                               "wiederhergestellt")) &&
                             l.contains(QStringLiteral("Länge -5"))
                         ? 1
                         : 0;
            return n;
        };
        for (int start = 1; start <= 2; ++start) {
            QVERIFY(st.restartProgram());
            QVERIFY2(st.waitForRx(QStringLiteral("A"), start + 1, 15000),
                     qPrintable(QStringLiteral("start %1 did not reach the unit").arg(start)));
            QVERIFY(st.stopProgram());
            QCOMPARE(st.program().exitStatus(), QProcess::NormalExit);
            QCOMPARE(toldTimes(), 1);
        }
        QVERIFY(!QFile::exists(spill));
        const QStringList kept = systest::FilesIn(st.dataDir(), "vrt900_archiv_*.spill");
        QCOMPARE(kept.size(), 1);
        QFile k(st.dataDir() + u'/' + kept[0]);
        QVERIFY(k.open(QIODevice::ReadOnly));
        QCOMPARE(k.readAll(), content);
        QVERIFY(systest::FilesIn(st.dataDir(), "Wiederhergestellt_*.h5").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstArchiveSim)
#include "tst_archive_sim.moc"
