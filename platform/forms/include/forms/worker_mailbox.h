#pragma once
// How work on a worker thread answers the UI thread, the answers of superseded requests dropped.
//
// The UI thread asks for a request with ask(), which supersedes every request before it (or
// with askAlso(), which leaves those asked since the last ask() wanted beside it), and hands
// the Reply to the worker. The worker may ask reply.wanted() to give up early, and posts what it
// has with reply.post(deliver): deliver then runs on the mailbox's thread, unless by then its
// request has been superseded, dropAll() has been called, or the mailbox has gone. An answer
// superseded before it is posted is destroyed on the worker, so that letting it go (closing a
// file, say) never costs the UI thread; one posted and not delivered is destroyed when it is
// dropped, at the latest when the mailbox goes (declare the mailbox after whatever an answer
// needs to be destroyed).
//
// Threads: ask, askAlso, dropAll and the mailbox's end on the thread that made it (the UI
// thread); a Reply on any thread. A Reply holds the mailbox's shared state, never the mailbox,
// so a worker blocked in the kernel may outlive it and is left behind, never joined. What is
// posted passes under the state's lock, and the event that tells the mailbox of it carries
// nothing: answers posted while the mailbox has not yet taken the ones before go with them, in
// the order posted.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include <QObject>

#include "platform_export.h"

namespace forms {

class PLATFORM_EXPORT WorkerMailbox : public QObject {
    Q_OBJECT
    struct State;

public:
    class PLATFORM_EXPORT Reply {
    public:
        // Whether the request is still wanted. Any thread.
        bool wanted() const;
        // Runs deliver() on the mailbox's thread if the request is still wanted then. Any thread.
        template <typename Deliver>
        void post(Deliver deliver) const
        {
            if (!wanted()) return;
            // Shared, as Qt copies the call it queues and an answer may be move-only.
            postShared([held = std::make_shared<Deliver>(std::move(deliver))] { (*held)(); });
        }
        // The request's number: numbers grow from one request to the next.
        std::uint64_t request() const { return request_; }

    private:
        friend class WorkerMailbox;
        Reply(std::shared_ptr<State> state, std::uint64_t request) : state_(std::move(state)), request_(request) {}
        void postShared(std::function<void()> deliver) const;

        std::shared_ptr<State> state_;
        std::uint64_t request_;
    };

    explicit WorkerMailbox(QObject* parent = nullptr);
    // Nothing is delivered from here on; what was posted and not delivered is destroyed now.
    ~WorkerMailbox() override;

    Reply ask();
    Reply askAlso();
    void dropAll();

private slots:
    // Runs what was posted and is still wanted.
    void deliverPosted();

private:
    std::shared_ptr<State> state_;
};

}  // namespace forms
