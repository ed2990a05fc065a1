#include "picture_worker.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace forms {

// Shared by the worker thread and its owner, so that a thread left to end on its own finds it.
struct PictureWorker::State {
    struct Request {
        WorkerMailbox::Reply reply;
        std::string file;
        PictureLimits limits;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Request> waiting;
    bool stopping = false;
    bool finished = false;
    std::thread thread;
    // Used only by what the mailbox delivers, on the UI thread, while the worker is there.
    PictureWorker* owner = nullptr;
};

PictureWorker::PictureWorker(Delivered delivered) : delivered_(std::move(delivered)), state_(std::make_shared<State>())
{
    state_->owner = this;
    state_->thread = std::thread([state = state_] { readPictures(state); });
}

PictureWorker::~PictureWorker()
{
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->waiting.clear();
    state_->changed.notify_all();
    const bool finished =
        state_->changed.wait_for(lock, std::chrono::milliseconds(250), [&] { return state_->finished; });
    lock.unlock();
    if (finished)
        state_->thread.join();
    else
        state_->thread.detach();
}

std::uint64_t PictureWorker::ask(const std::string& file, const PictureLimits& limits, bool supersede)
{
    WorkerMailbox::Reply reply = supersede ? mailbox_.ask() : mailbox_.askAlso();
    const std::uint64_t id = reply.request();
    const std::lock_guard lock(state_->mutex);
    // The thread sleeps only while nothing waits: the first request of a turn wakes it, and it
    // finds those asked for after it without another wake-up.
    const bool idle = state_->waiting.empty();
    state_->waiting.push_back({std::move(reply), file, limits});
    if (idle) state_->changed.notify_all();
    return id;
}

void PictureWorker::readPictures(const std::shared_ptr<State>& state)
{
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->changed.wait(lock, [&] { return state->stopping || !state->waiting.empty(); });
        if (state->stopping) break;
        const State::Request request = std::move(state->waiting.front());
        state->waiting.pop_front();
        // Superseded while it waited: not read.
        if (!request.reply.wanted()) continue;
        lock.unlock();
        QImage image;
        try {
            image = loadPicture(request.file, request.limits);
        } catch (...) {
            // Any failure, out of memory included, leaves the null image: the box's fallback.
        }
        lock.lock();
        // Under the lock, so that the owner, once it has stopped the worker, hears nothing more.
        if (state->stopping) break;
        request.reply.post([owner = state->owner, id = request.reply.request(), image = std::move(image)] {
            owner->delivered_(id, image);
        });
    }
    state->finished = true;
    state->changed.notify_all();
}

}  // namespace forms
