// Port names of the INI to the device opened: Windows COM names of old stations, Linux names.
#include "links/portname.h"
#include "links/portsettings.h"
#include "links/serialsetup.h"

#include <QSerialPort>
#include <QTest>

// Data-driven Qt Test cases that pass INI port texts through links::StationPortName and
// links::PortDevicePath, then check the name that QSerialPort ends up with and the reason text of
// a failed open.
class TestPortName : public QObject
{
    Q_OBJECT

private slots:
    void stationPortName_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("device");
        // The INI text is also the row tag, so a failing row is reported under the input that
        // produced it.
        auto row = [](const char *ini, const char *device) {
            QTest::newRow(ini) << QString::fromUtf8(ini) << QString::fromUtf8(device);
        };
        // COMn maps to /dev/ttyS(n-1) regardless of letter case, for n from 1 to 256; for example,
        // Com256 gives ttyS255.
        row("COM1", "/dev/ttyS0");
        row("COM2", "/dev/ttyS1");
        row("com12", "/dev/ttyS11");
        row("Com256", "/dev/ttyS255");
        // The Windows device prefix is accepted in front of the COM name, so \\.\COM10 still maps
        // to ttyS9.
        row(R"(\\.\COM10)", "/dev/ttyS9");
        // From here on every text comes back unchanged: a zero, a leading zero, a number above 256
        // or too long to fit, a missing number, or anything before or after COMn.
        row("COM0", "COM0");
        row("COMx", "COMx");
        row("COM", "COM");
        row("COM01", "COM01");
        row("COM257", "COM257");
        row("COM99999999999", "COM99999999999");
        row("COM1:", "COM1:");
        row("XCOM1", "XCOM1");
        row("/dev/ttyUSB0", "/dev/ttyUSB0");
        row("ttyUSB0", "ttyUSB0");
        row("/dev/serial/by-id/usb-FTDI_FT232R-if00-port0",
            "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
        // COM1 at the end of a path is not mapped, because only a whole COMn text is recognized.
        row("/run/vrt/COM1", "/run/vrt/COM1");
        row("", "");
    }

    void stationPortName()
    {
        QFETCH(QString, ini);
        QTEST(links::StationPortName(ini), "device");
    }

    void devicePath_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        // A name that does not start with a slash or "./" is placed below /dev, subfolders
        // included; absolute and relative paths are kept as they are.
        QTest::newRow("bare name") << "ttyUSB0"
                                   << "/dev/ttyUSB0";
        QTest::newRow("folder below /dev") << "serial/by-id/x"
                                           << "/dev/serial/by-id/x";
        QTest::newRow("absolute") << "/run/x/messgeraet"
                                  << "/run/x/messgeraet";
        QTest::newRow("relative") << "./pty"
                                  << "./pty";
    }

    void devicePath()
    {
        QFETCH(QString, name);
        QTEST(links::PortDevicePath(name), "path");
    }

    // The port is given the mapped name, and the reason for a failed open names it.
    void portOpensTheMappedDevice()
    {
        links::PortSettings s;
        s.port = QStringLiteral("COM3");
        QSerialPort port;
        links::ApplyPortSettings(port, s);
        // portName() reports the device without its /dev/ folder, so the mapped /dev/ttyS2 reads
        // as ttyS2.
        QCOMPARE(port.portName(), QStringLiteral("ttyS2"));

        s.port = QStringLiteral("/nonexistent/vrt900-port");
        QString why;
        // A failed open returns false and leaves the port closed with its error back at NoError;
        // the cause is reported only through why.
        QVERIFY(!links::OpenSerialPort(port, s, &why));
        QVERIFY(!port.isOpen());
        QCOMPARE(port.error(), QSerialPort::NoError);
        QVERIFY2(why.startsWith(QStringLiteral("/nonexistent/vrt900-port cannot be opened: ")),
                 qPrintable(why));
        s.port = QStringLiteral("com250");
        QVERIFY(!links::OpenSerialPort(port, s, &why));
        // When the INI text differs from the device path, the reason shows both: com250 followed
        // by the mapped /dev/ttyS249 in parentheses.
        QVERIFY2(why.startsWith(QStringLiteral("com250 (/dev/ttyS249) cannot be opened: ")),
                 qPrintable(why));
    }
};

// This is the guiless main, so the tests run on a QCoreApplication with no widgets.
QTEST_GUILESS_MAIN(TestPortName)
#include "tst_portname.moc"
