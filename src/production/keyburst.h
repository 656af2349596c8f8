#pragma once
// Telling a barcode scanner that works as a keyboard from a person: the scanner sends its label
// as a burst of characters a few milliseconds apart, then Enter; a person's fastest key-to-key
// intervals stay well above the gap allowed here. Times are key event times in milliseconds.
#include <QtGlobal>
#include <vector>

namespace production
{

struct BurstRule {
    qint64 maxGapMs = 30; // from one key to the next, Enter included
    int minChars = 4;     // shorter bursts are typing (a person's quick "S", "K" stay commands)
};

// Whether the characters pressed at keyTimes, then Enter at enterTime, were a scan.
bool IsScanBurst(const std::vector<qint64> &keyTimes, qint64 enterTime, const BurstRule &rule = {});

// Whether a burst whose last key came at lastKeyTime may still go on at now; once not, the held
// keys are a person's and go where they were typed.
inline bool BurstMayContinue(qint64 lastKeyTime, qint64 now, const BurstRule &rule = {})
{
    return now - lastKeyTime <= rule.maxGapMs;
}

} // namespace production
