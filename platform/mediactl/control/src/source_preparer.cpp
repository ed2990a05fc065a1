#include "source_preparer.h"

#include <exception>
#include <thread>

#include "automation/runtime_error.h"

namespace mediactl {

namespace {

// Worker thread. The open's errors come as values, which the UI thread raises when the host
// puts the file; anything thrown (out of memory, say) as the error boundary would report it,
// since nothing may leave a worker's thread.
SourceAnswer openOn(const std::filesystem::path& host, engine::SourceContext& context)
{
    try {
        return engine::tryOpenSource(host, context);
    } catch (const std::exception& error) {
        return engine::Error::withDetail(automation::err::InternalError, error.what());
    }
}

}  // namespace

WorkerLauncher detachedThreads()
{
    return [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
}

SourcePreparer::SourcePreparer(std::shared_ptr<engine::SourceContext> context, WorkerLauncher launch,
                               std::function<void(const std::string&)> answered, QObject* parent)
    : QObject(parent), context_(std::move(context)), launch_(std::move(launch)), answered_(std::move(answered))
{
}

void SourcePreparer::prepare(const std::string& name, const std::filesystem::path& host)
{
    kept_.reset();
    wanted_.clear();
    if (name.empty()) {
        mailbox_.dropAll();
        return;
    }
    launch_([reply = mailbox_.ask(), context = context_, host, this] {
        // this is used only on the UI thread, by what the mailbox delivers while it is there.
        // Superseded meanwhile: dropped on this thread, so that closing it never costs the UI
        // thread.
        reply.post([answer = openOn(host, *context), this]() mutable { arrive(std::move(answer)); });
    });
    wanted_ = name;
}

void SourcePreparer::arrive(SourceAnswer answer)
{
    kept_ = std::move(answer);
    const std::string name = wanted_;  // a copy: the host takes the answer while it hears of it
    answered_(name);
}

std::optional<SourceAnswer> SourcePreparer::take(const std::string& name)
{
    if (name.empty() || name != wanted_) return std::nullopt;
    mailbox_.dropAll();  // an answer still to come is dropped
    wanted_.clear();
    std::optional<SourceAnswer> answer = std::move(kept_);
    kept_.reset();
    return answer;
}

}  // namespace mediactl
