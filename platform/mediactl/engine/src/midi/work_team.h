#pragma once
// A few threads that share out the jobs of one call at a time, the calling thread among them.
//
// Threads: one thread calls run() at a time (it need not be the one that made the team); the
// team's own threads sleep between calls. What the caller wrote before run() is seen by every
// job, and what the jobs wrote is seen by the caller once run() returns.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine::midi {

class WorkTeam {
public:
    // threads counts the caller: threads - 1 threads of the team's own (none for 1).
    explicit WorkTeam(int threads);
    ~WorkTeam();  // after the run under way, if any, has returned
    WorkTeam(const WorkTeam&) = delete;
    WorkTeam& operator=(const WorkTeam&) = delete;

    // Runs job(i) once for each i in [0, count), on whichever thread of the team is free first,
    // and returns when all have returned. job must not throw.
    void run(int count, const std::function<void(int)>& job);

private:
    void serve();  // a thread of the team's own
    void share();  // takes jobs of the current run until none are left

    std::mutex mutex_;  // guards what follows, but next_
    std::condition_variable started_;
    std::condition_variable finished_;
    std::uint64_t run_ = 0;  // counts runs started
    const std::function<void(int)>* job_ = nullptr;
    int count_ = 0;
    int done_ = 0;  // threads of its own that have left the current run
    bool quit_ = false;
    std::atomic<int> next_{0};  // the next job of the current run to take
    std::vector<std::thread> threads_;
};

}  // namespace engine::midi
