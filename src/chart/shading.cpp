#include "chart/shading.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace chart
{

namespace
{

bool usableMaxStep(double maxStep)
{
    return std::isfinite(maxStep) && maxStep > 0;
}

qint32 greyFor(double step, double maxStep, qint32 maximal)
{
    double r = 0;
    if (usableMaxStep(maxStep) && std::isfinite(step))
        r = std::nearbyint(step / maxStep * double(maximal)); // ties to even
    // Keep the conversion defined for absurd settings; the 32-bit wrap below is the rule.
    r = std::clamp(r, double(INT32_MIN), double(INT32_MAX));
    const std::uint32_t c = std::uint32_t(255) - std::uint32_t(std::int64_t(r));
    return qint32(c * 65793u); // c + 256 c + 65536 c
}

} // namespace

qint32 ShadeGrey(double step, double maxStep, qint32 maximal)
{
    return greyFor(step, maxStep, maximal);
}

int ShadeInto(const core::TSample &s, qint32 rising, qint32 falling, qint32 maximal,
              quint32 *colors, int room)
{
    const qsizetype have = std::min<qsizetype>(qsizetype(s.Steps.size()), room);
    const int n = int(std::clamp<qsizetype>(s.RecordLength, 0, have));
    if (n == 0) return 0;
    const bool moves = usableMaxStep(s.MaxStep);
    // Without movement the whole record is the rising part (there is no maximum to split at).
    const int m = moves ? std::clamp(int(s.MaxIndex), 0, n - 1) : n;
    const double *steps = s.Steps.data();
    const quint32 up = quint32(rising);
    const quint32 down = quint32(falling);
    for (int k = 0; k < n; ++k) {
        const quint32 g = quint32(greyFor(steps[k], s.MaxStep, maximal));
        colors[k] = g & (k < m ? up : down);
    }
    return n;
}

int ShadeSample(core::TSample &s, qint32 rising, qint32 falling, qint32 maximal)
{
    return ShadeInto(s, rising, falling, maximal, s.Colors.data(), int(s.Colors.size()));
}

} // namespace chart
