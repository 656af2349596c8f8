#pragma once
// Real-time priority for a thread of a normal user's process through RealtimeKit (the system
// bus service org.freedesktop.RealtimeKit1). The station's package grants that right to the
// members of its group by a polkit rule; without the rule, the service, or the bus, the request
// is refused and the thread keeps what it has.
#include <sys/types.h>

namespace scope
{

// What RealtimeKit granted: SCHED_RR at `priority` (0: refused).
struct RealtimeKitGrant {
    int priority = 0;
    long long runTimeLimitUs = 0; // RLIMIT_RTTIME of the process when asked
    bool granted() const { return priority > 0; }
};

// Asks RealtimeKit for SCHED_RR for the thread `tid` of this process at the service's highest
// priority. First lowers the process's RLIMIT_RTTIME to the service's maximum (200 ms by
// default): the service serves only processes whose real-time threads the kernel kills when
// they run that long without sleeping. Blocks on the bus for up to `timeoutMs` per call; any
// thread may ask for any thread of the process.
RealtimeKitGrant RequestRealtimeKit(pid_t tid, int timeoutMs);

} // namespace scope
