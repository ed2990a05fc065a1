/*
 * Reads a folder listing on a detached thread, handing the result straight back if it comes
 * quickly and by posted messages if not. start() waits a short grace time; when that passes it
 * clears waitedOn, and the thread then posts later parts and the outcome to receive(), which calls
 * the handlers. Read's mutex covers that switch, so an outcome is either stored or posted. One
 * read is followed at a time: start() cancels the one before.
 */
#include "folder_reader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include <QWidget>

namespace forms::detail {

using automation::RuntimeError;
namespace err = automation::err;

namespace {
std::atomic<int> outstandingReads{0};
}

// What a read's thread and the UI thread share while the UI thread waits in start(): the read
// keeps its parts and outcome here; once it has stopped waiting, they are posted instead.
struct FolderReader::Read {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::chrono::steady_clock::time_point> began;
    bool waitedOn = true;
    std::optional<ReadOutcome> outcome;
    std::optional<std::vector<std::string>> part;  // the latest
};

FolderReader::FolderReader(QWidget* list, Handlers handlers)
    : QObject(list), handlers_(std::move(handlers)), wait_(new AnswerWait(list, QStringLiteral("folderRead")))
{
}

int FolderReader::outstanding() { return outstandingReads.load(); }

void FolderReader::run(std::shared_ptr<Read> read, WorkerMailbox::Reply reply, FolderReader* reader, Listing listing)
{
    // reader is used only on the UI thread, by what the mailbox delivers while it is there.
    auto post = [&](std::vector<std::string> names, bool complete, std::optional<RuntimeError> error) {
        reply.post([reader, names = std::move(names), complete, error = std::move(error)]() mutable {
            reader->receive(std::move(names), complete, std::move(error));
        });
    };

    {
        const std::lock_guard lock(read->mutex);
        read->began = std::chrono::steady_clock::now();
        read->done.notify_all();
    }
    hostfs::ListingProgress progress;
    progress.wanted = [&reply] { return reply.wanted(); };
    progress.found = [&](std::vector<std::string> soFar) {
        {
            const std::lock_guard lock(read->mutex);
            if (read->waitedOn) {
                read->part = std::move(soFar);
                return;
            }
        }
        post(std::move(soFar), false, std::nullopt);
    };

    ReadOutcome outcome;
    // An exception leaving a thread's function would end the program, so errors travel in the
    // outcome.
    try {
        outcome.names = listing(progress);
    } catch (const RuntimeError& e) {
        outcome.error = e;
    } catch (const std::exception& e) {
        outcome.error = RuntimeError::withDetail(err::InternalError, e.what());
    }
    {
        std::unique_lock lock(read->mutex);
        if (read->waitedOn) {
            read->outcome = std::move(outcome);
            read->done.notify_all();
            --outstandingReads;
            return;
        }
    }
    post(std::move(outcome.names), true, std::move(outcome.error));
    --outstandingReads;
}

std::optional<ReadOutcome> FolderReader::start(const std::string& what, Listing listing)
{
    cancel();
    auto read = std::make_shared<Read>();
    const WorkerMailbox::Reply reply = mailbox_.ask();
    ++outstandingReads;
    try {
        std::thread(run, read, reply, this, std::move(listing)).detach();
    } catch (...) {
        --outstandingReads;
        throw;
    }
    std::unique_lock lock(read->mutex);
    // The cap counts from here, the grace from the moment the thread first runs, so a slow thread
    // start does not use up the grace. Were the grace 100 ms and the cap 300 ms, a thread starting
    // at 250 ms would still get 50 ms.
    const auto cap = std::chrono::steady_clock::now() + kGraceCap;
    read->done.wait_until(lock, cap, [&] { return read->began || read->outcome; });
    if (read->began)
        read->done.wait_until(lock, std::min(cap, *read->began + kGrace), [&] { return read->outcome.has_value(); });
    if (read->outcome) return std::move(*read->outcome);
    read->waitedOn = false;
    std::optional<std::vector<std::string>> part = std::move(read->part);
    lock.unlock();

    reading_ = true;
    wait_->start(what);
    // Posted rather than called, so that it is handled after the caller has returned from start()
    // and recorded which folder the read is for.
    if (part)
        reply.post([this, names = std::move(*part)]() mutable { receive(std::move(names), false, std::nullopt); });
    return std::nullopt;
}

void FolderReader::cancel()
{
    // The thread is not joined and may still be running; outstanding() counts it until it
    // finishes.
    if (!reading_) return;
    mailbox_.dropAll();
    ended();
}

void FolderReader::receive(std::vector<std::string> names, bool complete, std::optional<RuntimeError> error)
{
    if (error) {
        // Ended before the handler runs, so that a handler may start another read without having
        // its reading_ cleared afterwards.
        ended();
        handlers_.failed(*error);
        return;
    }
    wait_->heard();
    if (complete) ended();
    handlers_.arrived(std::move(names), complete);
}

void FolderReader::ended()
{
    reading_ = false;
    wait_->stop();
}

}  // namespace forms::detail
