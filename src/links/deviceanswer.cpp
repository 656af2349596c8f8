#include "links/deviceanswer.h"

#include "runtime/strings.h"
#include "settings/programsettings.h"

namespace links
{

ErrorTexts DefaultErrorTexts()
{
    // The unit's built-in texts live with the program settings, which let the INI override them.
    ErrorTexts texts;
    for (int code = 0; code < int(texts.size()); ++code)
        texts[code] = settings::BuiltinErrorText(code);
    return texts;
}

namespace
{

// The value after the first occurrence of `token`, read from at most `width` characters.
std::optional<qint32> valueAfter(const QString &line, QLatin1StringView token, int width)
{
    const qsizetype pos = line.indexOf(token);
    if (pos < 0) return std::nullopt;
    return runtime::ParseLeadingInt(line.mid(pos + token.size(), width));
}

void reportError(DeviceAnswer &a, const QString &text)
{
    a.measuring = DeviceAnswer::Measuring::Stopped;
    a.hint = text;
    a.message = DeviceAnswer::Message::Error;
    a.messageText = text;
    a.reply = QStringLiteral("X");
}

} // namespace

DeviceAnswer DecodeDeviceAnswer(const QString &line, const DecoderContext &context)
{
    DeviceAnswer a;

    const qsizetype z = line.indexOf(u'Z');
    if (z >= 0 && z + 1 < line.size()) {
        const QChar what = line.at(z + 1);
        if (what == u'0' || what == u'1') {
            a.measuring =
                what == u'1' ? DeviceAnswer::Measuring::Running : DeviceAnswer::Measuring::Stopped;
            a.hint = context.buildinfo;
            a.message = DeviceAnswer::Message::Hide;
        } else if (what == u'E') {
            // A code outside "0".."9", or none at all, is reported as the unknown error.
            const QChar code = z + 2 < line.size() ? line.at(z + 2) : QChar();
            const int index = code >= u'0' && code <= u'9' ? code.unicode() - u'0' : 0;
            reportError(a, context.errorTexts[index]);
        } else if (what == u'F') {
            reportError(a, context.errorTexts[0]);
        }
    }

    a.spannungsbereich = valueAfter(line, QLatin1StringView("VR"), 3);
    a.strombereich = valueAfter(line, QLatin1StringView("IR"), 3);
    a.messrate = valueAfter(line, QLatin1StringView("RR"), 3);
    a.messelement = valueAfter(line, QLatin1StringView("BR"), 3);
    a.sollwertSpannung = valueAfter(line, QLatin1StringView("S"), 4);
    a.refreshDisplay =
        a.spannungsbereich || a.strombereich || a.messrate || a.messelement || a.sollwertSpannung;
    return a;
}

} // namespace links
