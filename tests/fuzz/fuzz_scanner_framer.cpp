// Serial scanner receive path: any bytes, in any pieces, cut into scans. The pieces must not
// change the scans: the input whole and the input cut at the first byte's value give the same.
#include "production/scanframer.h"

#include <cstdint>
#include <cstdlib>

namespace
{

QList<production::Scan> scansOf(QByteArrayView bytes, qsizetype piece)
{
    production::ScanFramer framer;
    QList<production::Scan> scans;
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        scans += framer.append(bytes.sliced(at, qMin(piece, bytes.size() - at)));
    return scans;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<production::Scan> whole = scansOf(bytes, qMax<qsizetype>(1, bytes.size()));
    for (const production::Scan &s : whole) {
        if (s.id.isEmpty() == s.refusal.isEmpty()) std::abort();
        if (s.id.size() > production::MaxScanBytes) std::abort();
        if (s.id.contains(u'\r') || s.id.contains(u'\n')) std::abort();
    }
    const qsizetype piece = size > 0 ? qsizetype(data[0] % 7) + 1 : 1;
    if (scansOf(bytes, piece) != whole) std::abort();
    return 0;
}
