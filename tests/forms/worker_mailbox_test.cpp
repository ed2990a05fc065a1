// A worker thread's answers reach the UI thread through the mailbox only while their request is
// wanted; what is not delivered is destroyed on the worker, or when the mailbox goes.

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "forms/worker_mailbox.h"

using forms::WorkerMailbox;

namespace {

// An answer that tells where it was destroyed.
struct Answer {
    Answer(int request, std::vector<std::thread::id>* destroyedOn) : request(request), destroyedOn(destroyedOn) {}
    // Moving clears the source's pointer, so the destructor of a moved-from answer records
    // nothing. However often an answer changes hands, its end is recorded once.
    Answer(Answer&& other) noexcept : request(other.request), destroyedOn(std::exchange(other.destroyedOn, nullptr)) {}
    Answer(const Answer&) = delete;
    ~Answer()
    {
        if (destroyedOn) destroyedOn->push_back(std::this_thread::get_id());
    }
    int request;
    std::vector<std::thread::id>* destroyedOn;
};

}  // namespace

// The fixture outlives the mailbox that a test makes in its body, so posted callbacks, which
// capture it, can still write to these vectors when the mailbox is destroyed. The vectors have no
// lock: the worker is joined before answer() returns, so the two threads never touch them at once.
class Mailbox : public ::testing::Test {
public:
    // Posts the request's answer from a worker thread of its own, as a read ends.
    void answer(const WorkerMailbox::Reply& reply)
    {
        std::thread([&] {
            workerWanted.push_back(reply.wanted());
            // The callback owns the answer, so the answer lives just as long as the callback does.
            // The thread recorded in destroyedOn is therefore the one that destroyed the callback,
            // whether or not it ran.
            reply.post([this, answer = std::make_unique<Answer>(static_cast<int>(reply.request()), &destroyedOn)] {
                delivered.push_back(answer->request);
            });
        }).join();
    }

    std::vector<int> delivered;
    std::vector<bool> workerWanted;
    std::vector<std::thread::id> destroyedOn;
};

TEST_F(Mailbox, OnlyAnswersOfRequestsStillWantedAreDelivered)
{
    struct Case {
        const char* name;
        std::function<void(WorkerMailbox&, Mailbox&)> steps;
        std::vector<int> delivered;
    };
    // Requests count from 1 in a new mailbox, so {2} means that the second request's answer
    // arrived and the first one's did not.
    const Case cases[] = {
        {"asked again before the first answered",
         [](WorkerMailbox& box, Mailbox& t) {
             const auto first = box.ask();
             const auto second = box.ask();
             t.answer(first);
             t.answer(second);
         },
         {2}},
        {"asked again once the first had posted",
         [](WorkerMailbox& box, Mailbox& t) {
             t.answer(box.ask());
             // The first answer is already posted by now, and asking again still withdraws it:
             // being wanted is decided at delivery, not only at posting.
             t.answer(box.ask());
         },
         {2}},
        {"asked beside the first",
         [](WorkerMailbox& box, Mailbox& t) {
             const auto first = box.ask();
             // askAlso() leaves the first request wanted. Both answers arrive, in the order they
             // were posted and not the order they were asked.
             const auto second = box.askAlso();
             t.answer(second);
             t.answer(first);
         },
         {2, 1}},
        {"a new turn after requests asked beside each other",
         [](WorkerMailbox& box, Mailbox& t) {
             const auto first = box.ask();
             const auto second = box.askAlso();
             const auto third = box.ask();
             t.answer(first);
             t.answer(second);
             t.answer(third);
         },
         {3}},
        {"all dropped once posted",
         [](WorkerMailbox& box, Mailbox& t) {
             t.answer(box.ask());
             box.dropAll();
         },
         {}},
        {"asked after all were dropped",
         [](WorkerMailbox& box, Mailbox& t) {
             box.ask();
             box.dropAll();
             t.answer(box.askAlso());
         },
         {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delivered.clear();
        // A new mailbox for each case starts the numbering again and leaves no pending answers
        // from the case before.
        WorkerMailbox box;
        c.steps(box, *this);
        EXPECT_TRUE(delivered.empty()) << "delivered off the event loop";
        // Runs the pending deliveries on this thread. Up to here nothing may have been delivered,
        // which the check above makes sure of.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(delivered, c.delivered);
    }
}

TEST_F(Mailbox, AWorkerSeesItsRequestSupersededAndLetsItsAnswerGoItself)
{
    WorkerMailbox box;
    const auto first = box.ask();
    box.ask();
    answer(first);
    EXPECT_EQ(workerWanted, std::vector<bool>{false});
    // No events have been processed yet, so the answer must have been destroyed during the post
    // itself.
    ASSERT_EQ(destroyedOn.size(), 1u);
    EXPECT_NE(destroyedOn.front(), std::this_thread::get_id()) << "the UI thread closed what it no longer wanted";
}

TEST_F(Mailbox, WhatWasPostedWhenTheMailboxGoesIsDestroyedThenAndNothingIsDeliveredAfter)
{
    auto box = std::make_unique<WorkerMailbox>();
    const auto reply = box->ask();
    answer(reply);
    EXPECT_TRUE(destroyedOn.empty());
    // The mailbox is destroyed on the test's thread with one answer still pending, so that answer
    // has to end here, on this thread.
    box.reset();
    ASSERT_EQ(destroyedOn.size(), 1u) << "an answer posted and not delivered outlived its mailbox";
    EXPECT_EQ(destroyedOn.front(), std::this_thread::get_id());

    // A worker left behind answers after the mailbox has gone: its answer goes on its own thread.
    answer(reply);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(delivered.empty());
    ASSERT_EQ(destroyedOn.size(), 2u);
    EXPECT_NE(destroyedOn.back(), std::this_thread::get_id());
}
