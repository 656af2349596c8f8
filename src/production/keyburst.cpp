/*
 * Accepts a burst only with enough characters, and only when every gap, key to key and last key to
 * Enter, lies between zero and the rule's maximum.
 */
#include "production/keyburst.h"

namespace production
{

bool IsScanBurst(const std::vector<qint64> &keyTimes, qint64 enterTime, const BurstRule &rule)
{
    if (int(keyTimes.size()) < rule.minChars) return false;
    for (size_t i = 1; i < keyTimes.size(); ++i) {
        const qint64 gap = keyTimes[i] - keyTimes[i - 1];
        if (gap < 0 || gap > rule.maxGapMs) return false;
    }
    const qint64 last = enterTime - keyTimes.back();
    return last >= 0 && last <= rule.maxGapMs;
}

} // namespace production
