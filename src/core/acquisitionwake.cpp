/*
 * Holds the program's single wake object and bumps its generation for any waiting thread.
 */
#include "core/acquisitionwake.h"

namespace core
{

void AcquisitionWake::notify()
{
    {
        std::lock_guard lock(mutex_);
        // The increment is made under the mutex, so a waiter cannot miss it between checking its
        // predicate and going to sleep.
        generation_.fetch_add(1, std::memory_order_acq_rel);
    }
    cv_.notify_all();
}

AcquisitionWake &acquisitionWake()
{
    static AcquisitionWake w;
    return w;
}

} // namespace core
