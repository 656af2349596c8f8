#pragma once
// Decoding of one answer line of the test unit into what it changes in the program.
//
// A line may carry several items. Each token is looked for once, at its first occurrence
// anywhere in the line, in this order: "Z" (measuring state or error report), "VR", "IR", "RR",
// "BR" (up to 3 characters follow) and "S" (up to 4 characters follow); the characters after a
// value token are read with ParseLeadingInt. Decoding has no side effects: the result says what
// the link and the main window have to do.
#include <QMetaType>
#include <QString>
#include <array>
#include <optional>

namespace links
{

// Texts for the error codes "0" to "9" of the unit's error reports ("ZE" code, "ZF").
using ErrorTexts = std::array<QString, 10>;
ErrorTexts DefaultErrorTexts();

struct DecoderContext {
    QString buildinfo; // tray-icon hint while the unit reports no error
    ErrorTexts errorTexts = DefaultErrorTexts();
};

struct DeviceAnswer {
    enum class Measuring { Unchanged, Stopped, Running };
    enum class Message { None, Hide, Error };

    Measuring measuring = Measuring::Unchanged; // new value of Beimmessen
    // Values the unit reports for the test parameters.
    std::optional<qint32> spannungsbereich; // "VR": PotiSpannungsbereich.Value
    std::optional<qint32> strombereich;     // "IR": PotiStrombereich.Value
    std::optional<qint32> messrate;         // "RR": PotiMessrate.Value
    std::optional<qint32> messelement;      // "BR": PotiMesselement.Value
    std::optional<qint32> sollwertSpannung; // "S":  PotiSollwertSpannung.Value
    // Set when one of the values above was reported: RefreshParameterDisplay once.
    bool refreshDisplay = false;
    std::optional<QString> hint; // new tray-icon hint
    // Hide or show an error in the message window, only while the program is the active
    // application; an error is shown with stay false.
    Message message = Message::None;
    QString messageText;
    QString reply; // command to send after this line ("X" after an error report)

    bool hasEffect() const
    {
        return measuring != Measuring::Unchanged || refreshDisplay || hint || reply.size() > 0 ||
               message != Message::None;
    }
};

DeviceAnswer DecodeDeviceAnswer(const QString &line, const DecoderContext &context);

} // namespace links

Q_DECLARE_METATYPE(links::DeviceAnswer)
