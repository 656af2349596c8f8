#pragma once
// A record field that one thread writes while another reads it: an atomic (release on store,
// acquire on load) that still copies like a plain value, so records holding such fields keep
// their value semantics. A copy is a load followed by a store, not one atomic step: copy a
// record only on its writer's thread.
#include <atomic>

namespace core
{

template <typename T> class SharedValue
{
public:
    SharedValue(T v = T{}) : v_(v) {}
    SharedValue(const SharedValue &o) : v_(o.load()) {}
    SharedValue &operator=(const SharedValue &o)
    {
        store(o.load());
        return *this;
    }
    SharedValue &operator=(T v)
    {
        store(v);
        return *this;
    }
    operator T() const { return load(); }

    T load() const { return v_.load(std::memory_order_acquire); }
    void store(T v) { v_.store(v, std::memory_order_release); }

private:
    std::atomic<T> v_;
};

} // namespace core
