// Port settings of both links: the INI words, their fallbacks, and what reaches the port.
#include "links/portsettings.h"
#include "links/serialsetup.h"
#include "runtime/programini.h"

#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

using links::PortIniTexts;
using links::PortSettings;

// Registering the type lets applyToPort_data use PortSettings as a QTest column.
Q_DECLARE_METATYPE(links::PortSettings)

namespace
{

// Shortens settings to a form like "9600 8N1 flow=none". The parity letter is the uppercased first
// letter of its name. The three tables are indexed by the enum's integer value, so they rely on
// each enum counting from zero in the order listed here.
QString describe(const PortSettings &s)
{
    static const char *stop[] = {"1", "1.5", "2"};
    static const char *parity[] = {"none", "odd", "even", "mark", "space"};
    static const char *flow[] = {"none", "hardware", "software", "custom"};
    return QStringLiteral("%1 %2%3%4 flow=%5")
        .arg(s.baudRate)
        .arg(s.dataBits)
        .arg(QString::fromLatin1(parity[int(s.parity)]).at(0).toUpper())
        .arg(QString::fromLatin1(stop[int(s.stopBits)]))
        .arg(QString::fromLatin1(flow[int(s.flowControl)]));
}

} // namespace

class TestPortSettings : public QObject
{
    Q_OBJECT

private slots:
    void decode_data()
    {
        QTest::addColumn<QStringList>("words"); // BaudRate, StopBits, DataBits, Parity, Flow
        QTest::addColumn<int>("custom");
        QTest::addColumn<QString>("expected");

        // The custom rate defaults to 9600, so only rows that test CustomBaudRate pass a fourth
        // argument.
        auto row = [](const char *name, QStringList words, const char *expected,
                      int custom = 9600) {
            QTest::newRow(name) << words << custom << QString::fromLatin1(expected);
        };
        row("device defaults", {"9600", "1", "8", "None", "None"}, "9600 8N1 flow=none");
        row("panel defaults", {"57600", "1", "8", "None", "None"}, "57600 8N1 flow=none");
        // Each of these standard rates is kept as given. The expected text is built by appending "
        // 8N1 flow=none" to the rate, for example "14400 8N1 flow=none".
        for (const char *rate : {"110", "300", "600", "1200", "2400", "4800", "14400", "19200",
                                 "38400", "56000", "115200", "128000", "256000"})
            row(rate, {rate, "1", "8", "None", "None"},
                QByteArray(rate).append(" 8N1 flow=none").constData());
        // An unknown or empty rate word falls back to 9600, not to the section's own default.
        row("unknown rate", {"12345", "1", "8", "None", "None"}, "9600 8N1 flow=none");
        row("empty rate", {"", "1", "8", "None", "None"}, "9600 8N1 flow=none");
        // The word Custom, in any letter case, takes its rate from customBaudRate. A custom rate
        // of zero falls back to 9600 instead.
        row("custom rate", {"Custom", "1", "8", "None", "None"}, "31250 8N1 flow=none", 31250);
        row("custom in lower case", {"custom", "1", "8", "None", "None"}, "250 8N1 flow=none", 250);
        row("custom rate of zero", {"Custom", "1", "8", "None", "None"}, "9600 8N1 flow=none", 0);
        // customBaudRate is read only when the word is Custom; here 4800 wins over 31250.
        row("custom rate ignored without Custom", {"4800", "1", "8", "None", "None"},
            "4800 8N1 flow=none", 31250);
        // One and a half stop bits are accepted together with 5 data bits.
        row("1.5 stop bits", {"9600", "1.5", "5", "None", "None"}, "9600 5N1.5 flow=none");
        row("2 stop bits", {"9600", "2", "8", "None", "None"}, "9600 8N2 flow=none");
        row("unknown stop bits", {"9600", "3", "8", "None", "None"}, "9600 8N1 flow=none");
        // Only the exact words 1, 1.5 and 2 are recognized; "3" and the decimal comma in "1,5"
        // both give one stop bit.
        row("1,5 is no word", {"9600", "1,5", "8", "None", "None"}, "9600 8N1 flow=none");
        row("6 data bits", {"9600", "1", "6", "None", "None"}, "9600 6N1 flow=none");
        row("7 data bits", {"9600", "1", "7", "None", "None"}, "9600 7N1 flow=none");
        // Data bits outside 5 to 8 fall back to 8.
        row("9 data bits", {"9600", "1", "9", "None", "None"}, "9600 8N1 flow=none");
        // Parity words are matched regardless of case, and an unrecognized word gives no parity.
        row("odd", {"9600", "1", "8", "odd", "None"}, "9600 8O1 flow=none");
        row("even", {"9600", "1", "8", "EVEN", "None"}, "9600 8E1 flow=none");
        row("mark", {"9600", "1", "8", "Mark", "None"}, "9600 8M1 flow=none");
        row("space", {"9600", "1", "8", "Space", "None"}, "9600 8S1 flow=none");
        row("unknown parity", {"9600", "1", "8", "Gerade", "None"}, "9600 8N1 flow=none");
        row("hardware", {"9600", "1", "8", "None", "Hardware"}, "9600 8N1 flow=hardware");
        row("software", {"9600", "1", "8", "None", "software"}, "9600 8N1 flow=software");
        row("custom flow", {"9600", "1", "8", "None", "Custom"}, "9600 8N1 flow=custom");
        // Unlike the other words, an unknown flow word does not fall back to none; it becomes
        // custom.
        row("unknown flow is custom", {"9600", "1", "8", "None", "RTS"}, "9600 8N1 flow=custom");
        // Every word, the port included, is trimmed of surrounding blanks before it is matched.
        row("words with blanks", {" 19200 ", " 2", "7 ", " Even ", " Hardware"},
            "19200 7E2 flow=hardware");
    }

    void decode()
    {
        QFETCH(QStringList, words);
        QFETCH(int, custom);
        QFETCH(QString, expected);

        PortIniTexts t;
        // The blanks around the port are there to show the trimming checked at the end of decode.
        t.port = QStringLiteral(" /run/x/messgeraet ");
        t.baudRate = words[0];
        t.stopBits = words[1];
        t.dataBits = words[2];
        t.parity = words[3];
        t.flowControl = words[4];
        t.customBaudRate = custom;
        const PortSettings s = links::DecodePortSettings(t);
        QCOMPARE(describe(s), expected);
        QCOMPARE(s.port, QStringLiteral("/run/x/messgeraet"));
    }

    // The sections are read with their defaults written back; CustomBaudRate only with Custom.
    void readFromIni_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("customKeyWritten");

        // An empty INI means no file is written at all. Both sections then default to COM1, the
        // device at 9600 and the panel at 57600.
        QTest::newRow("empty INI, device")
            << QByteArray() << links::DeviceSection << "COM1 9600 8N1 flow=none" << false;
        QTest::newRow("empty INI, panel")
            << QByteArray() << links::PanelSection << "COM1 57600 8N1 flow=none" << false;
        QTest::newRow("scanner's port and rate read")
            << QByteArray("[Scanner]\r\nPort=/dev/ttyACM0\r\nBaudRate=115200\r\n")
            << links::ScannerSection << "/dev/ttyACM0 115200 8N1 flow=none" << false;
        // Custom with CustomBaudRate 31250 sets the rate, and the CustomBaudRate key stays in the
        // written file.
        QTest::newRow("custom rate read")
            << QByteArray("[MESSGERAET]\r\nPort=/tmp/p\r\nBaudRate=Custom\r\nCustomBaudRate="
                          "31250\r\nParity=Mark\r\nStopBits=2\r\n")
            << links::DeviceSection << "/tmp/p 31250 8M2 flow=none" << true;
        // Custom without CustomBaudRate gives a rate of 9600 and writes the CustomBaudRate key
        // with its default.
        QTest::newRow("custom rate missing: default written")
            << QByteArray("[BEDIENPANEL]\r\nBaudRate=custom\r\n") << links::PanelSection
            << "COM1 9600 8N1 flow=none" << true;
    }

    void readFromIni()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, section);
        QFETCH(QString, expected);
        QFETCH(bool, customKeyWritten);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("TALVEK.INI"));
        // For empty rows no file is created, so reading starts from a file that does not exist.
        if (!ini.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ini);
        }
        // The program INI is released before it is pointed at this row's path, so each row reads
        // from its own file.
        runtime::ReleaseProgramIni();
        runtime::SetProgramIniFile(path);
        // Any section other than the device and scanner sections gets the panel defaults.
        const auto defaults = section == links::DeviceSection    ? links::DeviceDefaultTexts()
                              : section == links::ScannerSection ? links::ScannerDefaultTexts()
                                                                 : links::PanelDefaultTexts();
        const PortSettings s = links::ReadPortSettings(section, defaults);
        QCOMPARE(s.port + u' ' + describe(s), expected);

        // The flush must succeed, and the release comes before reading the file back from disk.
        // The loop then checks that all six main keys were written back.
        QVERIFY(runtime::FlushProgramIni());
        runtime::ReleaseProgramIni();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray written = f.readAll();
        for (const char *key :
             {"Port=", "BaudRate=", "StopBits=", "DataBits=", "Parity=", "FlowControl="})
            QVERIFY2(written.contains(key), key);
        // CustomBaudRate must appear in the written file exactly when the row expects it.
        QCOMPARE(written.contains("CustomBaudRate="), customKeyWritten);
    }

    void applyToPort_data()
    {
        QTest::addColumn<PortSettings>("settings");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("flow");

        // A default-constructed PortSettings must reach the port as 9600 8N1 with no flow control.
        PortSettings s;
        QTest::newRow("defaults") << s << 9600 << int(QSerialPort::Data8)
                                  << int(QSerialPort::NoParity) << int(QSerialPort::OneStop)
                                  << int(QSerialPort::NoFlowControl);
        // The same s is changed step by step across rows, so each row keeps the fields it does not
        // set. For example, "6M2 custom" still has 256000 baud and two stop bits.
        s.baudRate = 256000;
        s.dataBits = 5;
        s.parity = PortSettings::Parity::Space;
        s.stopBits = PortSettings::StopBits::OneAndHalf;
        s.flowControl = PortSettings::FlowControl::Hardware;
        QTest::newRow("5S1.5 hardware")
            << s << 256000 << int(QSerialPort::Data5) << int(QSerialPort::SpaceParity)
            << int(QSerialPort::OneAndHalfStop) << int(QSerialPort::HardwareControl);
        s.dataBits = 7;
        s.parity = PortSettings::Parity::Odd;
        s.stopBits = PortSettings::StopBits::Two;
        s.flowControl = PortSettings::FlowControl::Software;
        QTest::newRow("7O2 software")
            << s << 256000 << int(QSerialPort::Data7) << int(QSerialPort::OddParity)
            << int(QSerialPort::TwoStop) << int(QSerialPort::SoftwareControl);
        // Custom leaves the handshake as the port had it (set to software before).
        s.dataBits = 6;
        s.parity = PortSettings::Parity::Mark;
        s.flowControl = PortSettings::FlowControl::Custom;
        QTest::newRow("6M2 custom")
            << s << 256000 << int(QSerialPort::Data6) << int(QSerialPort::MarkParity)
            << int(QSerialPort::TwoStop) << int(QSerialPort::SoftwareControl);
    }

    void applyToPort()
    {
        QFETCH(PortSettings, settings);
        QSerialPort port;
        // The port starts with software flow control so the Custom row can show that its handshake
        // is left untouched.
        port.setFlowControl(QSerialPort::SoftwareControl);
        // The name starts with /dev/, and portName() is expected to drop that part.
        settings.port = QStringLiteral("/dev/null-port");
        links::ApplyPortSettings(port, settings);
        QCOMPARE(port.portName(), QStringLiteral("null-port"));
        QTEST(int(port.baudRate()), "baud");
        QTEST(int(port.dataBits()), "dataBits");
        QTEST(int(port.parity()), "parity");
        QTEST(int(port.stopBits()), "stopBits");
        QTEST(int(port.flowControl()), "flow");
    }

    void openMissingPortFailsQuietly()
    {
        QSerialPort port;
        PortSettings s;
        s.port = QStringLiteral("/nonexistent/messgeraet");
        // The reason pointer is optional; without it the failed open still returns false and
        // clears the port's error.
        QVERIFY(!links::OpenSerialPort(port, s));
        QVERIFY(!port.isOpen());
        QCOMPARE(port.error(), QSerialPort::NoError);
    }
};

QTEST_GUILESS_MAIN(TestPortSettings)
#include "tst_portsettings.moc"
