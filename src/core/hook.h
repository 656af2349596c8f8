#pragma once
// A replaceable function that any thread may call while another thread replaces it.
//
// The current function is published as a pointer (release/acquire); a replaced one is kept
// until the hook is destroyed, so a caller that picked it up just before the replacement still
// calls a live object. Calling takes no lock and allocates nothing. Hooks are replaced a handful
// of times (start-up wiring, tests), so the kept functions cost nothing worth mentioning.
// The functions themselves must be safe to call from every thread that calls the hook.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace core
{

template <typename... Args> class Hook
{
public:
    using Fn = std::function<void(Args...)>;

    // An empty fallback does nothing.
    explicit Hook(Fn fallback)
    {
        if (!fallback) fallback = [](Args...) {};
        kept_.push_back(std::make_unique<const Fn>(std::move(fallback)));
        current_.store(kept_.front().get(), std::memory_order_release);
    }
    Hook(const Hook &) = delete;
    Hook &operator=(const Hook &) = delete;

    // An empty function puts the fallback back.
    void set(Fn fn)
    {
        std::lock_guard lock(setMutex_);
        if (!fn) {
            current_.store(kept_.front().get(), std::memory_order_release);
            return;
        }
        kept_.push_back(std::make_unique<const Fn>(std::move(fn)));
        current_.store(kept_.back().get(), std::memory_order_release);
    }
    void reset() { set(Fn()); }

    void operator()(Args... args) const
    {
        (*current_.load(std::memory_order_acquire))(std::forward<Args>(args)...);
    }

private:
    std::atomic<const Fn *> current_{nullptr};
    std::mutex setMutex_;
    std::vector<std::unique_ptr<const Fn>> kept_; // front() is the fallback
};

} // namespace core
