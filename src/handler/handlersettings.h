#pragma once
// Section "Handler" of the program INI: whether a handler is in use, where its I/O module is,
// which of the module's lines carry what, the poll cycle, the module's timeout, the length of
// the end-of-test pulse and the bin classes. Every value is checked; an unusable one is
// refused with a German line in `problems` (its text kept as it stands), and the handler then
// allows no start.
#include "production/bins.h"
#include "production/handshake.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>

namespace handler
{

inline const QString Section = QStringLiteral("Handler");
inline constexpr int NotWired = -1;
inline constexpr int MaxLine = 255;

struct HandlerSettings {
    bool active = false;
    QString address = QStringLiteral("127.0.0.1");
    int port = 502;
    int unit = 1;
    int cycleMs = 5;     // the inputs are read this often
    int timeoutMs = 100; // an answer later than this counts as silence
    int testEndPulseMs = 200;
    int startInput = 0;
    int interlockInput = 1;
    // Coil per production::HandlerOutput; NotWired for a line not used.
    std::array<int, production::HandlerOutputCount> outputs{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    production::BinRules bins;
    QStringList problems;
};

// The INI key of each output, in the order of production::HandlerOutput.
QString OutputKey(production::HandlerOutput o);

// `value(key)` gives the key's text as the INI holds it, or a null string when it is not there.
HandlerSettings ReadHandlerSettings(const std::function<QString(const QString &key)> &value);

} // namespace handler
