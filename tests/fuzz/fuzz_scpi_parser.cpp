// The remote control's message parser on any bytes a client may send as one line: splitting,
// header patterns, parameters and the status model's answers never crash, and what they give
// back is well formed.
#include "scpi/parser.h"
#include "scpi/status.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 70 * 1024) return 0;
    const QString line = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    static const scpi::Pattern patterns[] = {scpi::Pattern("*IDN?"),
                                             scpi::Pattern("SYSTem:ERRor[:NEXT]?"),
                                             scpi::Pattern("[CONFigure:]ELEMent"),
                                             scpi::Pattern("[CONFigure:]VOLTage:SETPoint?"),
                                             scpi::Pattern("FETCh:CURVe[:DATA]?"),
                                             scpi::Pattern("INITiate[:IMMediate]")};
    scpi::StatusModel status;
    for (const scpi::Unit &u : scpi::SplitMessage(line)) {
        if (u.error) {
            if (u.error > -100 || u.error < -499) std::abort();
            status.pushError(u.error);
            continue;
        }
        if (u.common.isEmpty() == u.nodes.isEmpty()) std::abort();
        for (const scpi::Pattern &p : patterns)
            (void)p.matches(u);
        for (const QString &p : u.params) {
            if (p.isEmpty()) std::abort();
            int err = 0;
            const auto v = scpi::ParseInteger(p, -1000, 1000, &err);
            if (v && (*v < -1000 || *v > 1000)) std::abort();
            if (const auto s = scpi::ParseString(p)) {
                // A string read back and quoted again reads back the same.
                const auto again = scpi::ParseString(scpi::QuoteString(*s));
                if (!again || *again != *s) std::abort();
            }
            (void)scpi::ParseBoolean(p);
        }
    }
    while (status.errorCount() > 0)
        (void)status.popError();
    (void)status.statusByte(false);
    return 0;
}
