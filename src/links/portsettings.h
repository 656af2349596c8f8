#pragma once
// Serial port settings of the links, read from their program INI sections (`Messgeraet`,
// `Bedienpanel`, `Scanner`) as words and turned into a settings record. Every word is compared
// without regard to case; a word outside the accepted set gives its fallback.
#include <QString>

namespace links
{

// The INI words as read, before interpretation.
struct PortIniTexts {
    QString port = QStringLiteral("COM1");
    QString baudRate = QStringLiteral("9600");
    qint32 customBaudRate = 9600; // only used with baudRate "Custom"
    QString stopBits = QStringLiteral("1");
    QString dataBits = QStringLiteral("8");
    QString parity = QStringLiteral("None");
    QString flowControl = QStringLiteral("None");
};

struct PortSettings {
    enum class StopBits { One, OneAndHalf, Two };
    enum class Parity { None, Odd, Even, Mark, Space };
    // Custom leaves the handshake lines as the port has them.
    enum class FlowControl { None, Hardware, Software, Custom };

    QString port = QStringLiteral("COM1");
    qint32 baudRate = 9600;
    StopBits stopBits = StopBits::One;
    int dataBits = 8;
    Parity parity = Parity::None;
    FlowControl flowControl = FlowControl::None;

    bool operator==(const PortSettings &) const = default;
};

// Pure: the words of one section to the settings record.
PortSettings DecodePortSettings(const PortIniTexts &texts);
bool IsCustomBaudWord(const QString &word);

// Defaults of the sections. The scanner has no port by default: no port, no scanner line.
PortIniTexts DeviceDefaultTexts();
PortIniTexts PanelDefaultTexts();
PortIniTexts ScannerDefaultTexts();

// Reads the section from the program INI (a missing key is written with its default);
// `CustomBaudRate` is read only when `BaudRate` is "Custom".
PortIniTexts ReadPortIniTexts(const QString &section, const PortIniTexts &defaults);
PortSettings ReadPortSettings(const QString &section, const PortIniTexts &defaults);

inline const QString DeviceSection = QStringLiteral("Messgeraet");
inline const QString PanelSection = QStringLiteral("Bedienpanel");
inline const QString ScannerSection = QStringLiteral("Scanner");

} // namespace links
