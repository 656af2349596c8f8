#pragma once
// The acquisition thread's priority level and processor mask on this platform. Both keep the
// order of the levels and fall back silently where the system refuses (no privileges needed).
#include <QtGlobal>

namespace scope
{

enum class PriorityApplied {
    Unchanged,   // level 3, an unknown level, or every attempt refused
    Nice,        // a nice value for the calling thread
    RealtimeFifo // SCHED_FIFO at a middle priority (level 6 with the right to use it)
};

struct PriorityResult {
    PriorityApplied kind = PriorityApplied::Unchanged;
    int nice = 0;         // with Nice
    int fifoPriority = 0; // with RealtimeFifo
};

// The nice value a level asks for: 0 idle 19, 1 lowest 10, 2 lower 5, 3 normal 0,
// 4 higher -5, 5 highest -10, 6 time-critical -20; other levels leave the thread as it is
// (returns false).
bool NiceForLevel(int level, int &nice);

// Applies `level` (ScanPriority, 0..6) to the calling thread. Level 6 tries SCHED_FIFO at the
// middle of its range first; a refused negative nice value is raised step by step to the
// strongest the system allows.
PriorityResult ApplyThreadPriority(int level);

// Restricts the calling thread to the processors of `mask` that exist for this process; a
// mask naming none of them, or a refusal, leaves the thread as it is. Returns whether a
// restriction was applied.
bool ApplyThreadAffinity(quint64 mask);

} // namespace scope
