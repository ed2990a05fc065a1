#pragma once
// A load that keeps every core of the machine busy at normal priority, as a compiler or a
// browser does, for a bounded time: its threads end at the bound even if nobody stops them.

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace bench {

class BusyCores {
public:
    explicit BusyCores(std::chrono::seconds bound);
    ~BusyCores();  // stops the load
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

    unsigned threads() const { return static_cast<unsigned>(threads_.size()); }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

}  // namespace bench
