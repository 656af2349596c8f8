// Panel link receive path: framing and parsing of arbitrary lines.
#include "links/lineframer.h"
#include "links/panelline.h"
#include "runtime/codec1252.h"

#include <cstdint>
#include <cstdlib>

namespace
{

// A line the parser refuses passes. An accepted one must have a sign of +1 or -1 and a code equal
// to its first character. Turn is allowed only for the knobs A to D. Press is allowed only on a
// one-character line whose code is a knob, F or S.
void check(const QString &line)
{
    const auto m = links::ParsePanelLine(line);
    if (!m) return;
    if (m->sign != 1 && m->sign != -1) std::abort();
    if (m->code != line.at(0)) std::abort();
    const bool knob = m->code >= u'A' && m->code <= u'D';
    if (m->kind == links::PanelMessage::Kind::Turn && !knob) std::abort();
    if (m->kind == links::PanelMessage::Kind::Press &&
        (line.size() != 1 || !(knob || m->code == u'F' || m->code == u'S')))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // The unframed input is checked first, so parser input is not limited to what the framer cuts.
    check(runtime::fromCp1252(bytes)); // the whole input as one line
    links::LineFramer framer;
    framer.append(bytes);
    // Lines are taken until takeLine gives none, and each is decoded from CP1252 before the check.
    while (const auto line = framer.takeLine())
        check(runtime::fromCp1252(*line));
    return 0;
}
