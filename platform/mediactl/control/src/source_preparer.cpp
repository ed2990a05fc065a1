#include "source_preparer.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include <QCoreApplication>

#include "automation/runtime_error.h"
#include "forms/error_boundary.h"

namespace mediactl {

// What a worker answers through. It outlives the preparer when a worker does.
struct SourcePreparer::Mailbox {
    std::atomic<std::uint64_t> wanted{0};  // the request whose answer is wanted
    std::mutex mutex;
    SourcePreparer* receiver;  // guarded by mutex; null once the preparer has gone
};

namespace {

// Worker thread. The open's errors as values, as the UI thread raises them when the host puts
// the file; anything else as the error boundary would report it.
SourceAnswer openOn(const std::filesystem::path& host, engine::SourceContext& context)
{
    try {
        return engine::openSource(host, context);
    } catch (const automation::RuntimeError& error) {
        return engine::Error{error.number(), error.description()};
    } catch (const std::exception& error) {
        return engine::Error{automation::err::InternalError,
                             automation::standardDescription(automation::err::InternalError) + ": " + error.what()};
    }
}

}  // namespace

WorkerLauncher detachedThreads()
{
    return [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
}

SourcePreparer::SourcePreparer(std::shared_ptr<engine::SourceContext> context, WorkerLauncher launch,
                               std::function<void(const std::string&)> answered, QObject* parent)
    : QObject(parent), context_(std::move(context)), launch_(std::move(launch)), answered_(std::move(answered)),
      mailbox_(std::make_shared<Mailbox>())
{
    mailbox_->receiver = this;
}

SourcePreparer::~SourcePreparer()
{
    {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->receiver = nullptr;
    }
    // Answers posted and not yet delivered go now, while the context they were opened from is
    // still held.
    QCoreApplication::removePostedEvents(this);
}

void SourcePreparer::prepare(const std::string& name, const std::filesystem::path& host)
{
    const std::uint64_t request = mailbox_->wanted.load(std::memory_order_relaxed) + 1;
    mailbox_->wanted.store(request, std::memory_order_relaxed);
    kept_.reset();
    wanted_.clear();
    if (name.empty()) return;
    launch_([mailbox = mailbox_, context = context_, host, request] {
        SourceAnswer answer = openOn(host, *context);
        // Superseded meanwhile: dropped here, so that closing it never costs the UI thread.
        if (mailbox->wanted.load(std::memory_order_relaxed) != request) return;
        std::lock_guard lock(mailbox->mutex);
        if (!mailbox->receiver) return;
        // Shared, as Qt copies the call it queues.
        auto held = std::make_shared<SourceAnswer>(std::move(answer));
        QMetaObject::invokeMethod(
            mailbox->receiver,
            [receiver = mailbox->receiver, request, held] {
                static const char procedure = 0;
                forms::runEventProcedure(&procedure, [&] { receiver->arrive(request, std::move(*held)); });
            },
            Qt::QueuedConnection);
    });
    wanted_ = name;
}

void SourcePreparer::arrive(std::uint64_t request, SourceAnswer answer)
{
    // Superseded after it was posted; dropped.
    if (request != mailbox_->wanted.load(std::memory_order_relaxed)) return;
    kept_ = std::move(answer);
    const std::string name = wanted_;  // a copy: the host takes the answer while it hears of it
    answered_(name);
}

std::optional<SourceAnswer> SourcePreparer::take(const std::string& name)
{
    if (name.empty() || name != wanted_) return std::nullopt;
    mailbox_->wanted.fetch_add(1, std::memory_order_relaxed);  // an answer still to come is dropped
    wanted_.clear();
    std::optional<SourceAnswer> answer = std::move(kept_);
    kept_.reset();
    return answer;
}

}  // namespace mediactl
