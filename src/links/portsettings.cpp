/*
 * Turns the port texts of an INI section into PortSettings. ReadPortIniTexts reads each key with a
 * caller-chosen default, and DecodePortSettings matches the words trimmed and case-insensitively.
 * Unknown words fall back to 9600 baud, one stop bit, 8 data bits and no parity. Flow control is
 * the exception: an unknown word gives Custom.
 */
#include "links/portsettings.h"

#include "runtime/programini.h"

#include <array>

namespace links
{

namespace
{

bool is(const QString &word, const QString &accepted)
{
    // Only the INI word is trimmed: " odd " matches "Odd".
    return word.trimmed().compare(accepted, Qt::CaseInsensitive) == 0;
}

qint32 decodeBaudRate(const PortIniTexts &t)
{
    if (IsCustomBaudWord(t.baudRate))
        // A rate of zero or below cannot be set on any port: use the built-in rate.
        return t.customBaudRate > 0 ? t.customBaudRate : 9600;
    static constexpr std::array<qint32, 15> rates = {110,   300,   600,    1200,   2400,
                                                     4800,  9600,  14400,  19200,  38400,
                                                     56000, 57600, 115200, 128000, 256000};
    // The match is textual, so "115200 " gives 115200 but "0115200" falls back to 9600.
    for (qint32 r : rates)
        if (is(t.baudRate, QString::number(r))) return r;
    return 9600;
}

} // namespace

bool IsCustomBaudWord(const QString &word)
{
    return is(word, QStringLiteral("Custom"));
}

PortSettings DecodePortSettings(const PortIniTexts &t)
{
    PortSettings s;
    s.port = t.port.trimmed();
    s.baudRate = decodeBaudRate(t);

    // A word such as "1,5" gives one stop bit.
    if (is(t.stopBits, QStringLiteral("1.5")))
        s.stopBits = PortSettings::StopBits::OneAndHalf;
    else if (is(t.stopBits, QStringLiteral("2")))
        s.stopBits = PortSettings::StopBits::Two;
    else
        s.stopBits = PortSettings::StopBits::One;

    s.dataBits = 8;
    // Only 5, 6 and 7 are recognised; "8" and anything else give 8.
    for (int bits : {5, 6, 7})
        if (is(t.dataBits, QString::number(bits))) s.dataBits = bits;

    if (is(t.parity, QStringLiteral("Odd")))
        s.parity = PortSettings::Parity::Odd;
    else if (is(t.parity, QStringLiteral("Even")))
        s.parity = PortSettings::Parity::Even;
    else if (is(t.parity, QStringLiteral("Mark")))
        s.parity = PortSettings::Parity::Mark;
    else if (is(t.parity, QStringLiteral("Space")))
        s.parity = PortSettings::Parity::Space;
    else
        s.parity = PortSettings::Parity::None;

    if (is(t.flowControl, QStringLiteral("Hardware")))
        s.flowControl = PortSettings::FlowControl::Hardware;
    else if (is(t.flowControl, QStringLiteral("Software")))
        s.flowControl = PortSettings::FlowControl::Software;
    else if (is(t.flowControl, QStringLiteral("None")))
        s.flowControl = PortSettings::FlowControl::None;
    else
        s.flowControl = PortSettings::FlowControl::Custom;
    return s;
}

PortIniTexts DeviceDefaultTexts()
{
    return PortIniTexts{};
}

PortIniTexts PanelDefaultTexts()
{
    PortIniTexts t;
    // The panel differs from the device defaults only in its rate.
    t.baudRate = QStringLiteral("57600");
    return t;
}

PortIniTexts ScannerDefaultTexts()
{
    PortIniTexts t;
    // The scanner has no port unless its section names one.
    t.port.clear();
    return t;
}

PortIniTexts ReadPortIniTexts(const QString &section, const PortIniTexts &d)
{
    using runtime::ParamReadString;
    PortIniTexts t;
    t.port = ParamReadString(section, QStringLiteral("Port"), d.port);
    t.baudRate = ParamReadString(section, QStringLiteral("BaudRate"), d.baudRate);
    t.customBaudRate = d.customBaudRate;
    // CustomBaudRate is read only when BaudRate says Custom; otherwise the default passes through
    // and decoding ignores it.
    if (IsCustomBaudWord(t.baudRate))
        t.customBaudRate =
            runtime::ParamReadInteger(section, QStringLiteral("CustomBaudRate"), d.customBaudRate);
    t.stopBits = ParamReadString(section, QStringLiteral("StopBits"), d.stopBits);
    t.dataBits = ParamReadString(section, QStringLiteral("DataBits"), d.dataBits);
    t.parity = ParamReadString(section, QStringLiteral("Parity"), d.parity);
    t.flowControl = ParamReadString(section, QStringLiteral("FlowControl"), d.flowControl);
    return t;
}

PortSettings ReadPortSettings(const QString &section, const PortIniTexts &defaults)
{
    return DecodePortSettings(ReadPortIniTexts(section, defaults));
}

} // namespace links
