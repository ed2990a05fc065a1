#pragma once
// Work that a control hands to a worker thread, held until the test runs it, as a file system
// that has not answered yet holds it. Each piece runs on a thread of its own, which the test
// joins, so that whatever the work posts to the UI thread is queued when run() returns.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

namespace testsupport {

class HeldWorkers {
public:
    // What the control starts its workers with.
    std::function<void(std::function<void()>)> launcher() const
    {
        return [held = held_](std::function<void()> work) { held->push_back(std::move(work)); };
    }

    std::size_t held() const { return held_->size(); }

    // Runs the index-th piece held, in the order they were handed over, to its end.
    void run(std::size_t index = 0)
    {
        std::function<void()> work = std::move(held_->at(index));
        held_->erase(held_->begin() + static_cast<std::ptrdiff_t>(index));
        std::thread(std::move(work)).join();
    }

    void runAll()
    {
        while (held() > 0) run();
    }

private:
    std::shared_ptr<std::deque<std::function<void()>>> held_ = std::make_shared<std::deque<std::function<void()>>>();
};

}  // namespace testsupport
