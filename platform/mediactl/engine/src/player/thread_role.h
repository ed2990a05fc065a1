#pragma once
// Thread contracts that check themselves. A ThreadRole is a part that one thread plays at a
// time: the ring's producer or consumer, the decode thread, the player's UI thread. The first
// thread that acts in a role takes it; a call from any other thread breaks the contract and
// stops the program, naming the role, before it can corrupt anything.
//
// Checked where MELLORIN_THREAD_CHECKS is on: in debug builds, and in every build the tests
// and sanitizers run (CMake turns it on with BUILD_TESTING). Elsewhere a role costs nothing.
// A check is an atomic load and a compare, which the real-time callback can afford.

#if !defined(MELLORIN_THREAD_CHECKS) && !defined(NDEBUG)
#define MELLORIN_THREAD_CHECKS 1
#endif

#if MELLORIN_THREAD_CHECKS
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#endif

namespace engine {

class ThreadRole {
public:
    explicit constexpr ThreadRole([[maybe_unused]] const char* name)
#if MELLORIN_THREAD_CHECKS
        : name_(name)
#endif
    {
    }

    // The calling thread plays the role; the first caller since release() takes it.
    void check() const noexcept
    {
#if MELLORIN_THREAD_CHECKS
        const std::thread::id me = std::this_thread::get_id();
        std::thread::id holder = holder_.load(std::memory_order_relaxed);
        if (holder == me) return;
        if (holder == std::thread::id() && holder_.compare_exchange_strong(holder, me, std::memory_order_relaxed))
            return;
        std::fprintf(stderr, "thread contract broken: %s called from a thread that is not its own\n", name_);
        std::abort();
#endif
    }

    // Nobody plays the role until the next check: the threads are about to change (a new
    // device thread, a ring sized again while neither side uses it).
    void release() noexcept
    {
#if MELLORIN_THREAD_CHECKS
        holder_.store(std::thread::id(), std::memory_order_relaxed);
#endif
    }

private:
#if MELLORIN_THREAD_CHECKS
    const char* name_;
    mutable std::atomic<std::thread::id> holder_{};
#endif
};

}  // namespace engine
