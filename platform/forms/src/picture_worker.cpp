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
        std::uint64_t id;
        std::string file;
        PictureLimits limits;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Request> waiting;
    std::vector<Picture> read;  // not taken yet
    bool stopping = false;
    bool finished = false;
    ReadyToTake readyToTake;
    std::thread thread;
};

PictureWorker::PictureWorker(ReadyToTake readyToTake) : state_(std::make_shared<State>())
{
    state_->readyToTake = std::move(readyToTake);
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

void PictureWorker::ask(std::uint64_t id, const std::string& file, const PictureLimits& limits)
{
    const std::lock_guard lock(state_->mutex);
    // The thread sleeps only while nothing waits: the first request of a turn wakes it, and it
    // finds those asked for after it without another wake-up.
    const bool idle = state_->waiting.empty();
    state_->waiting.push_back({id, file, limits});
    if (idle) state_->changed.notify_all();
}

void PictureWorker::dropBefore(std::uint64_t id)
{
    const std::lock_guard lock(state_->mutex);
    std::erase_if(state_->waiting, [&](const State::Request& request) { return request.id < id; });
}

std::vector<PictureWorker::Picture> PictureWorker::take()
{
    const std::lock_guard lock(state_->mutex);
    return std::exchange(state_->read, {});
}

void PictureWorker::readPictures(const std::shared_ptr<State>& state)
{
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->changed.wait(lock, [&] { return state->stopping || !state->waiting.empty(); });
        if (state->stopping) break;
        const State::Request request = std::move(state->waiting.front());
        state->waiting.pop_front();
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
        state->read.push_back({request.id, std::move(image)});
        if (state->read.size() == 1) state->readyToTake();
    }
    state->finished = true;
    state->changed.notify_all();
}

}  // namespace forms
