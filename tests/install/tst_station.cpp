// vrt900-station as a station's installer runs it: from the package's folder layout (bin/ beside
// share/vrt900/Resource), on empty and existing folders, with port options; the INI it writes is
// read back through the links' own port settings.
#include "links/portsettings.h"
#include "runtime/programini.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace
{

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Every file and folder below dir with the contents of the files.
QMap<QString, QByteArray> snapshot(const QString &dir)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        tree.insert(path, it.fileInfo().isDir() ? QByteArray("<dir>") : readAll(path));
    }
    return tree;
}

} // namespace

class TestStation : public QObject
{
    Q_OBJECT

    QTemporaryDir root; // usr/ of the package, home/ of the user
    QString prefix, home, dataHome;
    int exitCode = -1;
    QString out, err;

    bool run(const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(home);
        p.start(prefix + QStringLiteral("/bin/vrt900-station"), args);
        if (!p.waitForFinished(30000)) return false;
        exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        out = QString::fromUtf8(p.readAllStandardOutput());
        err = QString::fromUtf8(p.readAllStandardError());
        return true;
    }

    QStringList launchers() const
    {
        return QDir(dataHome + QStringLiteral("/applications"))
            .entryList({QStringLiteral("vrt900-station-*.desktop")}, QDir::Files);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        prefix = root.filePath(QStringLiteral("usr"));
        QVERIFY(QDir().mkpath(prefix + QStringLiteral("/bin")));
        QVERIFY(QDir().mkpath(prefix + QStringLiteral("/share/vrt900/Resource")));
        QVERIFY(QFile::copy(QStringLiteral(VRT_SOURCE_DIR "/packaging/vrt900-station"),
                            prefix + QStringLiteral("/bin/vrt900-station")));
        QVERIFY(QFile::setPermissions(prefix + QStringLiteral("/bin/vrt900-station"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(writeFile(prefix + QStringLiteral("/share/vrt900/Resource/English.lng"),
                          "[Global]\r\nJa=Yes\r\n"));
    }

    void init()
    {
        home = root.filePath(
            QStringLiteral("home-%1").arg(QTest::currentDataTag()).replace(u' ', u'_'));
        QDir(home).removeRecursively();
        QVERIFY(QDir().mkpath(home));
        dataHome = home + QStringLiteral("/.local/share");
    }

    // A new station: INI with the default ports, folders, language files, launcher.
    void newStation_data()
    {
        QTest::addColumn<bool>("folderExists");
        QTest::newRow("new folder") << false;
        QTest::newRow("empty folder") << true;
    }

    void newStation()
    {
        QFETCH(bool, folderExists);
        const QString dir = home + QStringLiteral("/Prüfplatz 1/VRT");
        if (folderExists) QVERIFY(QDir().mkpath(dir));
        QVERIFY(run({QStringLiteral("Prüfplatz 1/VRT")}));
        QVERIFY2(exitCode == 0, qPrintable(err));

        QCOMPARE(readAll(dir + QStringLiteral("/Config/TALVEK.INI")),
                 QByteArray("[MESSGERAET]\r\nPort=/dev/ttyS0\r\n\r\n"
                            "[BEDIENPANEL]\r\nPort=/dev/ttyS1\r\n"));
        QVERIFY(QFileInfo(dir + QStringLiteral("/Data")).isDir());
        QVERIFY(QFileInfo(home + QStringLiteral("/Prüfplatz 1/Gemeinsame Dateien/VRT900")).isDir());
        QCOMPARE(readAll(dir + QStringLiteral("/Resource/English.lng")),
                 QByteArray("[Global]\r\nJa=Yes\r\n"));
        // No temporary file is left beside the INI.
        QCOMPARE(QDir(dir + QStringLiteral("/Config"))
                     .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("TALVEK.INI")});

        const QStringList l = launchers();
        QCOMPARE(l.size(), 1);
        const QString entry =
            QString::fromUtf8(readAll(dataHome + QStringLiteral("/applications/") + l.first()));
        QVERIFY2(entry.startsWith(QStringLiteral("[Desktop Entry]\n")), qPrintable(entry));
        QVERIFY2(entry.contains(QStringLiteral("\nPath=") + dir + u'\n'), qPrintable(entry));
        QVERIFY2(entry.contains(QStringLiteral("\nExec=\"") + prefix +
                                QStringLiteral("/bin/vrt900\"\n")),
                 qPrintable(entry));
        QVERIFY(entry.contains(QStringLiteral("\nName=VRT 900 – VRT\n")));
        QVERIFY(entry.contains(QStringLiteral("\nIcon=vrt900\n")));
        QVERIFY(out.contains(dir));
    }

    // A folder that holds a station is refused and nothing in it or beside it changes.
    void existingStationRefused_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::newRow("station") << QByteArray(
            "[MESSGERAET]\r\nPort=COM4\r\n[PROGRAMM]\r\nX=1\r\n");
        QTest::newRow("empty INI") << QByteArray();
    }

    void existingStationRefused()
    {
        QFETCH(QByteArray, ini);
        const QString dir = home + QStringLiteral("/VRT");
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/Config")));
        QVERIFY(writeFile(dir + QStringLiteral("/Config/TALVEK.INI"), ini));
        const auto before = snapshot(home);

        QVERIFY(run({dir, QStringLiteral("--device"), QStringLiteral("/dev/ttyUSB0")}));
        QCOMPARE(exitCode, 3);
        QVERIFY2(err.contains(QStringLiteral("bereits eine Station")), qPrintable(err));
        QCOMPARE(snapshot(home), before);
        QVERIFY(launchers().isEmpty());
    }

    // The port names reach the INI in code page 1252 with CR LF and read back as given.
    void portOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QByteArray>("ini");

        QTest::newRow("both ports")
            << QStringList{"--device", "/dev/ttyUSB0", "--panel", "/dev/ttyUSB1"} << "/dev/ttyUSB0"
            << "/dev/ttyUSB1"
            << QByteArray("[MESSGERAET]\r\nPort=/dev/ttyUSB0\r\n\r\n"
                          "[BEDIENPANEL]\r\nPort=/dev/ttyUSB1\r\n");
        QTest::newRow("windows names, = form")
            << QStringList{"--panel=COM2", "--device=COM1"} << "COM1"
            << "COM2"
            << QByteArray("[MESSGERAET]\r\nPort=COM1\r\n\r\n[BEDIENPANEL]\r\nPort=COM2\r\n");
        QTest::newRow("device only, umlaut")
            << QStringList{"--device", "/dev/serial/by-id/usb-Prüfgerät-port0"}
            << QString::fromUtf8("/dev/serial/by-id/usb-Prüfgerät-port0") << "/dev/ttyS1"
            << QByteArray("[MESSGERAET]\r\nPort=/dev/serial/by-id/usb-Pr\xfc"
                          "fger\xe4t-port0\r\n\r\n[BEDIENPANEL]\r\nPort=/dev/ttyS1\r\n");
    }

    void portOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, ini);
        const QString dir = home + QStringLiteral("/VRT");
        QVERIFY(run(QStringList{dir} + args));
        QVERIFY2(exitCode == 0, qPrintable(err));
        const QString path = dir + QStringLiteral("/Config/TALVEK.INI");
        QCOMPARE(readAll(path), ini);

        runtime::ReleaseProgramIni();
        runtime::SetProgramIniFile(path);
        QTEST(links::ReadPortSettings(links::DeviceSection, links::DeviceDefaultTexts()).port,
              "device");
        QTEST(links::ReadPortSettings(links::PanelSection, links::PanelDefaultTexts()).port,
              "panel");
        runtime::ReleaseProgramIni();
    }

    // Bad calls end with a message and leave nothing behind.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("no folder") << QStringList{} << "Aufruf:";
        QTest::newRow("two folders") << QStringList{"a", "b"} << "nur ein Ordner";
        QTest::newRow("unknown option")
            << QStringList{"a", "--baud", "9600"} << "unbekannte Option";
        QTest::newRow("option without port")
            << QStringList{"a", "--device"} << "braucht einen Portnamen";
        QTest::newRow("empty port") << QStringList{"a", "--panel="} << "nicht leer";
        QTest::newRow("under Desktop")
            << QStringList{"Desktop/VRT"} << "Startpfad (Desktop) nicht erlaubt";
        QTest::newRow("not in code page 1252")
            << QStringList{"a", "--device", QString::fromUtf8("/dev/ttyŁ0")} << "Code-Page 1252";
        QTest::newRow("a file") << QStringList{"file"} << "kein Ordner";
    }

    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QVERIFY(writeFile(home + QStringLiteral("/file"), "x"));
        const auto before = snapshot(home);
        QVERIFY(run(args));
        QCOMPARE(exitCode, 2);
        QVERIFY2(err.contains(message), qPrintable(err));
        QCOMPARE(snapshot(home), before);
    }
};

QTEST_GUILESS_MAIN(TestStation)
#include "tst_station.moc"
