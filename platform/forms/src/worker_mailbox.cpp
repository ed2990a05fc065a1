#include "forms/worker_mailbox.h"

#include <atomic>
#include <mutex>

#include <QCoreApplication>

namespace forms {

// What the mailbox and its workers share. Requests from firstWanted to last are wanted.
struct WorkerMailbox::State {
    std::atomic<std::uint64_t> firstWanted{1};
    std::uint64_t last = 0;  // the mailbox's thread only
    std::mutex mutex;
    WorkerMailbox* receiver = nullptr;  // guarded by mutex; null once the mailbox has gone
};

bool WorkerMailbox::Reply::wanted() const { return request_ >= state_->firstWanted.load(std::memory_order_acquire); }

void WorkerMailbox::Reply::postShared(std::function<void()> deliver) const
{
    // Under the lock, so that the mailbox cannot go away meanwhile.
    const std::lock_guard lock(state_->mutex);
    WorkerMailbox* receiver = state_->receiver;
    if (!receiver) return;
    QMetaObject::invokeMethod(
        receiver,
        [reply = *this, deliver = std::move(deliver)] {
            // Superseded after it was posted: dropped.
            if (reply.wanted()) deliver();
        },
        Qt::QueuedConnection);
}

WorkerMailbox::WorkerMailbox(QObject* parent) : QObject(parent), state_(std::make_shared<State>())
{
    state_->receiver = this;
}

WorkerMailbox::~WorkerMailbox()
{
    {
        const std::lock_guard lock(state_->mutex);
        state_->receiver = nullptr;
    }
    dropAll();
    QCoreApplication::removePostedEvents(this);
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
