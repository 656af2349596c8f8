#pragma once
// The status timer's line about the acquisition and the plot step.
#include <QString>
#include <QtGlobal>
#include <cstdint>

namespace app {

struct StatusCounters {
    std::int64_t scanCount = 0;
    std::int64_t scanTicks = 0;
    std::int64_t processTicks = 0;
    std::int64_t plotCount = 0;
    std::int64_t plotTicks = 0;
    std::int64_t recordLength = 0;
    // Looping compensation: on, and the newest record's mark and estimate.
    bool compensation = false;
    qint32 compensationMark = 0;
    double capacitancePf = 0;
    // The series' verdict failed: why (the first figure outside its limits, or the reference's
    // reason); empty otherwise.
    QString failReason = {};
};

// "S:n s ms C: c ms D:m d ms  P:len"; an average whose count is 0 is 0. With compensation on,
// "  K: 200,1 pF" follows ("  K: -" for a record left raw); a failed verdict ends it with
// "  n.i.O.: " and its reason.
QString FormatStatusLine(const StatusCounters &c, std::int64_t ticksPerMs);

// Fixed notation with 3 decimals after rounding to at most 5 significant digits.
QString FormatAverage(double v);

} // namespace app
