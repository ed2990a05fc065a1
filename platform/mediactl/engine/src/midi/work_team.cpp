/*
 * Shares the numbered jobs of a run between the caller and threads that sleep in serve. run
 * publishes the job under mutex_, wakes them, works along in share, then waits until done_ shows
 * that each has left.
 */
#include "work_team.h"

#include <pthread.h>

namespace engine::midi {

WorkTeam::WorkTeam(int threads)
{
    for (int i = 1; i < threads; ++i) {
        threads_.emplace_back([this] { serve(); });
        pthread_setname_np(threads_.back().native_handle(), "mellorin-render");
    }
}

WorkTeam::~WorkTeam()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    started_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkTeam::run(int count, const std::function<void(int)>& job)
{
    {
        std::lock_guard lock(mutex_);
        job_ = &job;
        count_ = count;
        done_ = 0;
        next_.store(0, std::memory_order_relaxed);
        ++run_;
    }
    started_.notify_all();
    share();
    // Every thread leaves the run before the next begins, so none takes a job of the next run
    // with this one's job.
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return done_ == static_cast<int>(threads_.size()); });
}

void WorkTeam::share()
{
    // Each fetch_add hands out a different index, and relaxed order is enough because mutex_
    // publishes job_ and count_.
    for (int i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < count_;) (*job_)(i);
}

void WorkTeam::serve()
{
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Comparing run numbers lets a thread that was not yet waiting when run notified still
        // join that run.
        started_.wait(lock, [&] { return quit_ || run_ != seen; });
        if (quit_) return;
        seen = run_;
        lock.unlock();
        share();
        lock.lock();
        if (++done_ == static_cast<int>(threads_.size())) finished_.notify_one();
    }
}

}  // namespace engine::midi
