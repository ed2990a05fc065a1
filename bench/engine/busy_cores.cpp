/*
 * Spins one thread per hardware thread on throwaway arithmetic until a shared deadline passes or
 * the destructor raises the stop flag and joins them.
 */
#include "busy_cores.h"

#include <algorithm>

namespace bench {

BusyCores::BusyCores(std::chrono::seconds bound)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) {
        threads_.emplace_back([this, until] {
            // volatile keeps the compiler from dropping a loop whose result is not read.
            volatile double x = 1.0;
            while (!stop_.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until)
                for (int j = 0; j < 100'000; ++j) x = x * 1.0000001 + 1e-9;
        });
    }
}

BusyCores::~BusyCores()
{
    stop_.store(true, std::memory_order_relaxed);
    for (std::thread& thread : threads_) thread.join();
}

}  // namespace bench
