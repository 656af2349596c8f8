#pragma once
// What ends the acquisition thread's idle wait. With the scope stopped and no series running
// the thread has nothing to poll, so it sleeps until a value that could make it start the
// scope changes (Beimmessen, LimitStop, ScopeSetupChanged) or its end is requested.
//
// Writers change the value first and then call notify(); the thread reads generation() before
// it looks at the values and sleeps only while the generation is still that one, so a change
// between its look and its sleep is never missed.
#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace core
{

class AcquisitionWake
{
public:
    std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
    void notify();
    // Returns once the generation differs from `seen` or `stop()` holds (checked under the
    // lock, after each notify).
    template <typename Stop> void waitChanged(std::uint64_t seen, Stop stop)
    {
        std::unique_lock lock(mutex_);
        cv_.wait(lock,
                 [&] { return generation_.load(std::memory_order_relaxed) != seen || stop(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::atomic<std::uint64_t> generation_{0};
};

AcquisitionWake &acquisitionWake();

// A shared flag whose changes end the acquisition thread's idle wait. Same use as
// std::atomic<bool>; a store that changes nothing wakes nobody.
class WakingFlag
{
public:
    constexpr explicit WakingFlag(bool v) : v_(v) {}
    bool load(std::memory_order o = std::memory_order_seq_cst) const { return v_.load(o); }
    operator bool() const { return load(); }
    void store(bool v, std::memory_order o = std::memory_order_seq_cst) { exchange(v, o); }
    bool exchange(bool v, std::memory_order o = std::memory_order_seq_cst)
    {
        const bool was =
            v_.exchange(v, o == std::memory_order_relaxed ? o : std::memory_order_acq_rel);
        if (was != v) acquisitionWake().notify();
        return was;
    }
    WakingFlag &operator=(bool v)
    {
        store(v);
        return *this;
    }

private:
    std::atomic<bool> v_;
};

} // namespace core
