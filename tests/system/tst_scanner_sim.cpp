// The element's ID on a real desktop (Xvfb, openbox): a barcode scanner working as a keyboard
// (xdotool types the label a few milliseconds a key, then Enter) fills the "Prüfling" field
// wherever the keyboard is and none of its keys acts as a command at the unit; a person typing
// slowly is still a person; a scan may start the series; no start without an ID; and the ID in
// every file of one stored series, the archive read with h5py.
#include "support_desktop.h"
#include "support_station.h"

#include <QFile>
#include <QProcess>
#include <QtTest>
#include <unistd.h>

namespace
{

using systest::Desktop;

// Keys as xdotool names them: each character by its Unicode keysym ("U004C"), so that every
// character, also one outside the keyboard's map, is one key; Enter is Return.
QStringList keysOf(const QString &text)
{
    QStringList keys;
    for (const QChar c : text)
        keys << QStringLiteral("U%1").arg(c.unicode(), 4, 16, QChar(u'0')).toUpper();
    return keys << QStringLiteral("Return");
}

// Types as a scanner does: every key 3 ms after the last, Enter at the end, in one xdotool run
// (a second process would put its start-up time before the Enter). A scanner's keys come from
// hardware, never late; xdotool on a loaded machine can be put aside for longer than a burst's
// gap, so where the test may (as root, as in CI) it types at a real-time priority.
void scan(const Desktop &d, const QString &label)
{
    QStringList args{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("3")};
    args += keysOf(label);
    if (::geteuid() == 0) {
        int exitCode = -1;
        d.run(QStringLiteral("chrt"),
              QStringList{QStringLiteral("-f"), QStringLiteral("20"), QStringLiteral("xdotool")} +
                  args,
              &exitCode);
        QVERIFY2(exitCode == 0, "chrt -f 20 xdotool failed");
        return;
    }
    d.run(QStringLiteral("xdotool"), args);
}

const char *H5Attributes = R"(
import h5py, sys
f = h5py.File(sys.argv[1], 'r')
v = f.attrs.get('element_id', b'<none>')
print(v.decode('utf-8') if isinstance(v, bytes) else v)
)";

} // namespace

class TstScannerSim : public QObject
{
    Q_OBJECT

    Desktop d;
    systest::Station st;
    QString main;

    void startOn(Desktop &desk, systest::Station &station, const QStringList &ini, QString &window)
    {
        QVERIFY(desk.start(Desktop::Activation::Given));
        QVERIFY2(station.startOn(desk.display(), ini), "start-up did not reach the unit");
        station.sim().control("panel C+1");
        QVERIFY(station.waitForRx(QStringLiteral("BR1")));
        window = desk.mainWindow(station.program().processId());
        QVERIFY(!window.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(desk.activeWindow(), window, 10000);
    }

private slots:
    void initTestCase()
    {
        startOn(d, st,
                {QStringLiteral("[Programm]"), QStringLiteral("DAktiv=0"),
                 QStringLiteral("[Prüfling]"), QStringLiteral("Muster=[^#]+")},
                main);
    }

    void scannedIntoTheField_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("toolWindow"); // the panel window has the keyboard
        QTest::addColumn<QString>("logged");  // the ID taken, or the refusal
        const QString outside = QStringLiteral(
            "Die Prüfling-ID enthält ein Zeichen, das die Station nicht speichern kann");
        const QString miss = QStringLiteral("Die Prüfling-ID passt nicht zum eingestellten Muster");

        QTest::newRow("label with S, K, M, space")
            << QStringLiteral("Los7 s3-mk0815") << false
            << systest::IdTaken(QStringLiteral("Los7 s3-mk0815"), "Scanner");
        QTest::newRow("command letters, slash, digits")
            << QStringLiteral("SFMX/K 0042") << false
            << systest::IdTaken(QStringLiteral("SFMX/K 0042"), "Scanner");
        QTest::newRow("in the panel window")
            << QStringLiteral("xs-BMI/12") << true
            << systest::IdTaken(QStringLiteral("xs-BMI/12"), "Scanner");
        QTest::newRow("outside code page 1252")
            << QStringLiteral("SM-\u0416\u0428-77") << false << outside;
        QTest::newRow("pattern miss") << QStringLiteral("FS#0815") << false << miss;
        QTest::newRow("pattern miss in the panel window")
            << QStringLiteral("KX#12") << true << miss;
    }

    void scannedIntoTheField()
    {
        QFETCH(QString, label);
        QFETCH(bool, toolWindow);
        QFETCH(QString, logged);
        QString panel;
        if (toolWindow) {
            d.key(QStringLiteral("b"));
            panel = d.waitForWindow(st.program().processId(), QStringLiteral("^Bedienpanel$"));
            QVERIFY(!panel.isEmpty());
            d.activate(panel);
            QTRY_COMPARE_WITH_TIMEOUT(d.activeWindow(), panel, 10000);
        }
        const qsizetype before = st.received().size();
        scan(d, label);
        QTRY_VERIFY_WITH_TIMEOUT(st.logHas(logged), 10000);
        // Nothing but the knob's own command reached the unit: no start, stop, or set point.
        const QStringList rx = systest::ReceivedUpToKnob(st, before);
        QCOMPARE(rx.size(), 1);
        QVERIFY2(rx.first().startsWith(QStringLiteral("BR")), qPrintable(rx.join(u' ')));
        if (toolWindow) {
            d.activate(main);
            QTRY_COMPARE_WITH_TIMEOUT(d.activeWindow(), main, 10000);
            d.key(QStringLiteral("b"));
            QTRY_VERIFY_WITH_TIMEOUT(!d.isVisible(QStringLiteral("Bedienpanel")), 10000);
        }
    }

    // A person typing into the field (Alt+P goes there) at 120 ms a key is typing; Enter takes
    // the ID and gives the keyboard back, so S then starts and stops the series.
    void personTypesAndCommandKeysAct()
    {
        d.key(QStringLiteral("alt+p"));
        d.run(QStringLiteral("xdotool"),
              QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("120")} +
                  keysOf(QStringLiteral("Sk-77")));
        QTRY_VERIFY_WITH_TIMEOUT(st.logHas(systest::IdTaken(QStringLiteral("Sk-77"), "Eingabe")),
                                 10000);
        QCOMPARE(st.rxCount(QStringLiteral("O")), 0);
        d.key(QStringLiteral("s"));
        QVERIFY2(st.waitForRx(QStringLiteral("O")), "S after typing did not start the series");
        d.key(QStringLiteral("s"));
        QVERIFY2(st.waitForRx(QStringLiteral("X")), "S did not stop the series");
    }

    // The first station ends before the next ones start (three desktops at once would crowd
    // the machine and blur the scanner's timing).
    void firstStationEnds()
    {
        QVERIFY(st.stopProgram());
        d.stop();
    }

    // "No start without an ID" and "a scan starts the series": S alone is refused and starts
    // nothing; a scan then starts it as the scanner, and S stops it.
    void scanStartsNoStartWithoutId()
    {
        Desktop desk;
        systest::Station station;
        QString window;
        startOn(desk, station,
                {QStringLiteral("[Programm]"), QStringLiteral("DAktiv=0"),
                 QStringLiteral("[Prüfling]"), QStringLiteral("ScanStartetMessung=Ja"),
                 QStringLiteral("KeineMessungOhnePrüflingID=Ja")},
                window);
        desk.key(QStringLiteral("s"));
        QTRY_VERIFY_WITH_TIMEOUT(station.logHas(QStringLiteral("ohne Prüfling")), 10000);
        QCOMPARE(station.rxCount(QStringLiteral("O")), 0);
        scan(desk, QStringLiteral("AB1234-0815"));
        QVERIFY2(station.waitForRx(QStringLiteral("O")), "the scan did not start the series");
        QTRY_VERIFY_WITH_TIMEOUT(
            station.logHas(systest::IdTaken(QStringLiteral("AB1234-0815"), "Scanner")), 10000);
        desk.key(QStringLiteral("s"));
        QVERIFY2(station.waitForRx(QStringLiteral("X")), "S did not stop the series");
        QVERIFY(station.stopProgram());
    }

    // One series end to end: the scanned ID in the stem, the figures file, the CSV and
    // spreadsheet heads and the archive's attribute.
    void idInEveryFile()
    {
        Desktop desk;
        systest::Station station;
        QString window;
        startOn(desk, station,
                systest::StationIni(station, QStringLiteral("Diode"),
                                    {QStringLiteral("Archiv=Ja"), QStringLiteral("[Prüfling]"),
                                     QStringLiteral("Dateinamenmuster=%T_%I_%N")}),
                window);
        // Only keys of the desktop's keyboard map: xdotool has to map any other first, and the
        // first such key reaches the program without its symbol.
        const QString id = QStringLiteral("Los7/s3 x;1");
        scan(desk, id);
        QTRY_VERIFY_WITH_TIMEOUT(station.logHas(systest::IdTaken(id, "Scanner")), 10000);
        QString why;
        QVERIFY2(systest::RunSeries(station, "varistor uref=1500 iref=1e-3 alpha=10", why, 60000),
                 qPrintable(why));
        const QString h5 = systest::StoreSeries(station, QStringLiteral(".h5"));
        QVERIFY2(!h5.isEmpty(), "the store wrote no archive");
        const QString stem = station.dataDir() + QStringLiteral("/Diode_Los7_s3 x;1_0007");
        QCOMPARE(h5, stem + QStringLiteral(".h5"));

        auto bytes = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray idBytes = id.toLatin1();
        QVERIFY(bytes(stem + QStringLiteral("_kennwerte.ini"))
                    .contains("\r\nPruefling=" + idBytes + "\r\n"));
        // The list separator ";" is in the ID: quoted, whole.
        QVERIFY(bytes(stem + QStringLiteral(".csv"))
                    .startsWith("Pr\xfc"
                                "fling;\"" +
                                idBytes + "\"\r\n"));
        QVERIFY(bytes(stem + QStringLiteral(".xls")).contains(idBytes));

        QProcess py;
        py.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(H5Attributes), h5});
        QVERIFY(py.waitForFinished(120000));
        QCOMPARE(py.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(py.readAllStandardOutput().trimmed()), id);
        QVERIFY(station.stopProgram());
    }
};

QTEST_GUILESS_MAIN(TstScannerSim)
#include "tst_scanner_sim.moc"
