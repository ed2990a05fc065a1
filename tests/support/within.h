#pragma once
// Waiting for what a real server or device does in its own time, with a bound.

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// Calls poll every 10 ms until it is true, for 10 s at most.
inline bool within10s(const std::function<bool()>& poll)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!poll()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace testsupport
