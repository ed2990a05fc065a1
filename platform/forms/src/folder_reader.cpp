#include "folder_reader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include <QWidget>

#include "forms/error_boundary.h"

namespace forms::detail {

using automation::RuntimeError;
namespace err = automation::err;

namespace {

// The keys of the reader's procedures in the error boundary.
const char kReceive = 0, kNotAnswering = 0;
std::atomic<int> outstandingReads{0};
}

// What a read's thread and the UI thread share. While the UI thread waits in start(), the read
// keeps its parts and outcome here; once it has stopped waiting, they are posted instead.
struct FolderReader::Read {
    std::atomic<bool> wanted{true};
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::chrono::steady_clock::time_point> began;
    bool waitedOn = true;
    std::optional<ReadOutcome> outcome;
    std::optional<std::vector<std::string>> part;  // the latest
};

// Where a read posts to: the reader, until it goes away.
struct FolderReader::Mailbox {
    std::mutex mutex;
    FolderReader* receiver = nullptr;
};

FolderReader::FolderReader(QWidget* list, Handlers handlers)
    : QObject(list), list_(list), handlers_(std::move(handlers)), mailbox_(std::make_shared<Mailbox>())
{
    mailbox_->receiver = this;
    busy_.setSingleShot(true);
    busy_.setInterval(kBusyAfter);
    // Timers and answers run inside the error boundary, as event procedures do: nothing they
    // throw reaches Qt's event loop.
    connect(&busy_, &QTimer::timeout, this, [this] { list_->setCursor(Qt::BusyCursor); });
    silent_.setSingleShot(true);
    silent_.setInterval(kNotAnsweringAfter);
    connect(&silent_, &QTimer::timeout, this, [this] { runEventProcedure(&kNotAnswering, [this] { notAnswering(); }); });
}

FolderReader::~FolderReader()
{
    {
        const std::lock_guard lock(mailbox_->mutex);
        mailbox_->receiver = nullptr;
    }
    if (current_) current_->wanted = false;
}

int FolderReader::outstanding() { return outstandingReads.load(); }

void FolderReader::run(std::shared_ptr<Read> read, std::shared_ptr<Mailbox> mailbox, Listing listing)
{
    // Posting under the mailbox's lock, so that the reader cannot go away meanwhile; a reader
    // that goes away drops what was posted to it and not yet delivered.
    auto post = [&](std::vector<std::string> names, bool complete, std::optional<RuntimeError> error) {
        const std::lock_guard lock(mailbox->mutex);
        FolderReader* receiver = mailbox->receiver;
        if (!receiver) return;
        QMetaObject::invokeMethod(
            receiver,
            [receiver, read, names = std::move(names), complete, error = std::move(error)]() mutable {
                runEventProcedure(&kReceive, [&] { receiver->receive(read, std::move(names), complete, std::move(error)); });
            },
            Qt::QueuedConnection);
    };

    {
        const std::lock_guard lock(read->mutex);
        read->began = std::chrono::steady_clock::now();
        read->done.notify_all();
    }
    hostfs::ListingProgress progress;
    progress.wanted = [&read] { return read->wanted.load(); };
    progress.found = [&](std::vector<std::string> soFar) {
        {
            const std::lock_guard lock(read->mutex);
            if (read->waitedOn) {
                read->part = std::move(soFar);
                return;
            }
        }
        if (read->wanted) post(std::move(soFar), false, std::nullopt);
    };

    ReadOutcome outcome;
    try {
        outcome.names = listing(progress);
    } catch (const RuntimeError& e) {
        outcome.error = e;
    } catch (const std::exception& e) {
        outcome.error = RuntimeError(err::InternalError, automation::standardDescription(err::InternalError) + ": " + e.what());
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
    if (read->wanted) post(std::move(outcome.names), true, std::move(outcome.error));
    --outstandingReads;
}

std::optional<ReadOutcome> FolderReader::start(const std::string& what, Listing listing)
{
    cancel();
    auto read = std::make_shared<Read>();
    ++outstandingReads;
    try {
        std::thread(run, read, mailbox_, std::move(listing)).detach();
    } catch (...) {
        --outstandingReads;
        throw;
    }
    std::unique_lock lock(read->mutex);
    const auto cap = std::chrono::steady_clock::now() + kGraceCap;
    read->done.wait_until(lock, cap, [&] { return read->began || read->outcome; });
    if (read->began)
        read->done.wait_until(lock, std::min(cap, *read->began + kGrace), [&] { return read->outcome.has_value(); });
    if (read->outcome) return std::move(*read->outcome);
    read->waitedOn = false;
    std::optional<std::vector<std::string>> part = std::move(read->part);
    lock.unlock();

    current_ = read;
    what_ = what;
    answered_ = false;
    busy_.start();
    silent_.start();
    if (part)
        QMetaObject::invokeMethod(
            this,
            [this, read, names = std::move(*part)]() mutable {
                runEventProcedure(&kReceive, [&] { receive(read, std::move(names), false, std::nullopt); });
            },
            Qt::QueuedConnection);
    return std::nullopt;
}

void FolderReader::cancel()
{
    if (!current_) return;
    current_->wanted = false;
    ended();
}

void FolderReader::receive(const std::shared_ptr<Read>& read, std::vector<std::string> names, bool complete,
                           std::optional<RuntimeError> error)
{
    // The late answer of a folder the list has left.
    if (read != current_) return;
    if (error) {
        ended();
        handlers_.failed(*error);
        return;
    }
    answered_ = true;
    if (complete) ended();
    handlers_.arrived(std::move(names), complete);
}

void FolderReader::ended()
{
    current_.reset();
    busy_.stop();
    silent_.stop();
    list_->unsetCursor();
}

void FolderReader::notAnswering()
{
    if (!current_ || answered_) return;
    // As a file the media control waits on is reported (src/playback/answer_wait.cpp).
    runEventProcedure(&silent_, [&] { throw RuntimeError(err::DiskNotReady, what_ + " is not answering"); });
}

}  // namespace forms::detail
