/*
 * Changes the scheduling of the calling thread only, so each call must run on the thread it is
 * meant for. ApplyThreadPriority tries SCHED_FIFO for level 6 and otherwise, or when that is
 * refused, uses the nice value from NiceForLevel. ApplyThreadAffinity narrows a 64-bit mask to the
 * processors this process may already use before setting it.
 */
#include "scope/threadpriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace scope
{

bool NiceForLevel(int level, int &nice)
{
    // Indexed by level; entry 3 is never read because level 3 returns false first.
    static constexpr int table[] = {19, 10, 5, 0, -5, -10, -20};
    if (level < 0 || level > 6 || level == 3) return false;
    nice = table[level];
    return true;
}

PriorityResult ApplyThreadPriority(int level)
{
    PriorityResult result;
    if (level == 6) {
        const int lo = sched_get_priority_min(SCHED_FIFO);
        const int hi = sched_get_priority_max(SCHED_FIFO);
        sched_param p{};
        // The middle of the range: with Linux's 1..99 this is 1 + 98 / 2 = 50.
        p.sched_priority = lo + (hi - lo) / 2;
        // A failed range query (negative lo) or a refused FIFO request falls through to the nice
        // path, where level 6 asks for -20.
        if (lo >= 0 && hi >= lo && pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0) {
            result.kind = PriorityApplied::RealtimeFifo;
            result.fifoPriority = p.sched_priority;
            return result;
        }
    }
    int nice = 0;
    if (!NiceForLevel(level, nice)) return result;
    // On Linux a nice value set for a thread id applies to that thread alone.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    const int current = ::getpriority(PRIO_PROCESS, tid);
    if (nice < current) {
        // Stronger than now: try the asked value and weaken it until the system agrees.
        for (int n = nice; n < current; ++n) {
            if (::setpriority(PRIO_PROCESS, tid, n) == 0) {
                result.kind = PriorityApplied::Nice;
                result.nice = n;
                return result;
            }
        }
        return result;
    }
    // Equal to or weaker than now: one attempt only.
    if (::setpriority(PRIO_PROCESS, tid, nice) == 0) {
        result.kind = PriorityApplied::Nice;
        result.nice = nice;
    }
    return result;
}

bool ApplyThreadAffinity(quint64 mask)
{
    cpu_set_t available;
    CPU_ZERO(&available);
    // Pid 0 is the calling thread; only processors it may already use are counted.
    if (sched_getaffinity(0, sizeof(available), &available) != 0) return false;
    cpu_set_t wanted;
    CPU_ZERO(&wanted);
    bool any = false;
    for (int cpu = 0; cpu < 64 && cpu < CPU_SETSIZE; ++cpu) {
        // Example: mask 0x5 with processors 0..3 available restricts the thread to 0 and 2.
        if ((mask >> cpu) & 1u && CPU_ISSET(cpu, &available)) {
            CPU_SET(cpu, &wanted);
            any = true;
        }
    }
    if (!any) return false;
    return pthread_setaffinity_np(pthread_self(), sizeof(wanted), &wanted) == 0;
}

} // namespace scope
