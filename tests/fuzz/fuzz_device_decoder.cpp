// Device link receive path: framing of arbitrary chunks and decoding of every line.
#include "links/deviceanswer.h"
#include "links/lineframer.h"
#include "runtime/codec1252.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    // The first byte picks the chunk size, so terminators and lines fall across chunk borders.
    const size_t chunk = 1 + data[0] % 64;
    ++data;
    --size;

    links::DecoderContext context;
    context.buildinfo = QStringLiteral("build");
    links::LineFramer framer;
    for (size_t at = 0; at < size; at += chunk) {
        const size_t n = size - at < chunk ? size - at : chunk;
        framer.append(QByteArrayView(reinterpret_cast<const char *>(data + at), qsizetype(n)));
        while (const auto line = framer.takeLine()) {
            if (line->size() > links::LineFramer::MaxLineLength) std::abort();
            const links::DeviceAnswer a =
                links::DecodeDeviceAnswer(runtime::fromCp1252(*line), context);
            if (!a.reply.isEmpty() && a.reply != QLatin1StringView("X")) std::abort();
            if (a.refreshDisplay != (a.spannungsbereich || a.strombereich || a.messrate ||
                                     a.messelement || a.sollwertSpannung))
                std::abort();
            if (a.message == links::DeviceAnswer::Message::Error &&
                (a.reply.isEmpty() || a.measuring != links::DeviceAnswer::Measuring::Stopped))
                std::abort();
        }
        // The bound, and the first half of a terminator beside it.
        if (framer.pendingSize() > links::LineFramer::MaxLineLength + 1) std::abort();
        framer.takeDroppedLines();
    }
    return 0;
}
