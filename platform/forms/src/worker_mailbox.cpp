#include "forms/worker_mailbox.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

namespace forms {

// What the mailbox and its workers share. Requests from firstWanted to last are wanted.
struct WorkerMailbox::State {
    struct Posted {
        std::uint64_t request;
        std::function<void()> deliver;
    };
    std::atomic<std::uint64_t> firstWanted{1};
    std::uint64_t last = 0;  // the mailbox's thread only
    std::mutex mutex;
    WorkerMailbox* receiver = nullptr;  // guarded by mutex; null once the mailbox has gone
    std::deque<Posted> posted;          // guarded by mutex; not taken yet
};

bool WorkerMailbox::Reply::wanted() const { return request_ >= state_->firstWanted.load(std::memory_order_acquire); }

void WorkerMailbox::Reply::postShared(std::function<void()> deliver) const
{
    const std::lock_guard lock(state_->mutex);
    // Under the lock, so that the mailbox cannot go away meanwhile.
    WorkerMailbox* receiver = state_->receiver;
    if (!receiver) return;
    state_->posted.push_back({request_, std::move(deliver)});
    // By name: Qt makes the event itself, and the answers pass under the lock.
    if (state_->posted.size() == 1) QMetaObject::invokeMethod(receiver, "deliverPosted", Qt::QueuedConnection);
}

WorkerMailbox::WorkerMailbox(QObject* parent) : QObject(parent), state_(std::make_shared<State>())
{
    state_->receiver = this;
}

WorkerMailbox::~WorkerMailbox()
{
    std::deque<State::Posted> undelivered;
    {
        const std::lock_guard lock(state_->mutex);
        state_->receiver = nullptr;
        undelivered = std::exchange(state_->posted, {});
    }
    dropAll();
}

void WorkerMailbox::deliverPosted()
{
    // A delivery may supersede the rest, or end the mailbox (a report's box runs events): the
    // state outlives it, and says so.
    const std::shared_ptr<State> state = state_;
    std::deque<State::Posted> taken;
    {
        const std::lock_guard lock(state->mutex);
        taken = std::exchange(state->posted, {});
    }
    for (State::Posted& posted : taken)
        // Superseded after it was posted: dropped.
        if (posted.request >= state->firstWanted.load(std::memory_order_acquire)) posted.deliver();
}

WorkerMailbox::Reply WorkerMailbox::ask()
{
    const std::uint64_t request = ++state_->last;
    state_->firstWanted.store(request, std::memory_order_release);
    return Reply(state_, request);
}

WorkerMailbox::Reply WorkerMailbox::askAlso() { return Reply(state_, ++state_->last); }

void WorkerMailbox::dropAll() { state_->firstWanted.store(state_->last + 1, std::memory_order_release); }

}  // namespace forms
