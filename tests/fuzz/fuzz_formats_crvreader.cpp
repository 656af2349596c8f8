// The curve file reader on any bytes: it either refuses with a reason and no points, or gives
// a whole curve of finite values, as many voltages as currents. A curve it accepts, written
// again by our writer, reads back to the same number of points.
#include "formats/crvreader.h"
#include "formats/crvwriter.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const formats::CrvReadResult r = formats::ParseCrv(bytes);
    if (!r.ok) {
        if (r.error.isEmpty() || !r.curve.U.empty() || !r.curve.I.empty()) std::abort();
        return 0;
    }
    if (!r.error.isEmpty() || r.curve.U.size() != r.curve.I.size()) std::abort();
    for (size_t k = 0; k < r.curve.U.size(); ++k)
        if (!std::isfinite(r.curve.U[k]) || !std::isfinite(r.curve.I[k])) std::abort();

    formats::SeriesCurve c;
    c.U = r.curve.U;
    c.I = r.curve.I;
    c.count = c.U.empty() ? -1 : int(c.U.size());
    c.unitU = QStringLiteral("V");
    c.unitI = QStringLiteral("A");
    formats::CrvContent content;
    content.title = r.curve.topic;
    content.date = r.curve.date;
    const formats::CrvReadResult again = formats::ParseCrv(formats::BuildCrv(c, content));
    if (!again.ok || again.curve.U.size() != c.U.size()) std::abort();
    return 0;
}
