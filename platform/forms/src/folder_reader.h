#pragma once
// Reads a list's folder off the UI thread, so that a folder that answers slowly or not at all
// never holds up the window.
//
// Design note. Each read runs on a detached thread of its own that holds only the read's shared
// state; a read blocked in the kernel is left behind, never joined, and the process may end
// while it waits (foldersBeingRead in forms/lists.h). start() waits for the read until kGrace,
// less than one frame, has passed since the read's thread began (on a busy machine a new
// thread may wait for a processor longer than that; never more than kGraceCap in all): a
// folder that answers within it gives its outcome to the caller there and then, as a list
// reading on the UI thread would. A slower one goes on in the background and
// gives its parts to `arrived` and its failure to `failed`, as events on the UI thread (through
// a forms::WorkerMailbox): every name found so far, first about 50 ms after the read began (so
// within 100 ms of the first entries arriving), then every 250 ms, then all of them with
// complete set. Meanwhile the list waits as forms::AnswerWait says, its timers named
// "folderReadBusyTimer" and "folderReadReportTimer": a read that has given a part is answering
// and is not reported. A read superseded by another, or cancelled, gives nothing more: its late
// parts are dropped.
//
// Every member is called on the UI thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "automation/runtime_error.h"
#include "forms/answer_wait.h"
#include "forms/worker_mailbox.h"
#include "hostfs/listing.h"

class QWidget;

namespace forms::detail {

inline constexpr std::chrono::milliseconds kGrace{10};
inline constexpr std::chrono::milliseconds kGraceCap{250};

// A read's outcome: its names, or the error it ended with.
struct ReadOutcome {
    std::vector<std::string> names;
    std::optional<automation::RuntimeError> error;
};

class FolderReader : public QObject {
public:
    // Runs on the read's thread; telling progress through the progress given.
    using Listing = std::function<std::vector<std::string>(const hostfs::ListingProgress&)>;
    struct Handlers {
        std::function<void(std::vector<std::string> names, bool complete)> arrived;
        std::function<void(const automation::RuntimeError& error)> failed;
    };

    FolderReader(QWidget* list, Handlers handlers);

    // Starts reading, `what` naming the folder in reports ("d:\music"), and abandons the read
    // under way. Returns the outcome when the read ended within kGrace; otherwise nothing, and
    // the handlers hear of it.
    std::optional<ReadOutcome> start(const std::string& what, Listing listing);
    // Abandons the read under way, if any.
    void cancel();
    bool reading() const { return reading_; }

    // Read threads that have not returned yet, in the whole process.
    static int outstanding();

private:
    struct Read;

    static void run(std::shared_ptr<Read> read, WorkerMailbox::Reply reply, FolderReader* reader, Listing listing);
    // A part or the outcome of the read under way.
    void receive(std::vector<std::string> names, bool complete, std::optional<automation::RuntimeError> error);
    void ended();

    Handlers handlers_;
    AnswerWait* wait_;  // the list's child
    bool reading_ = false;
    WorkerMailbox mailbox_;  // last: what it holds undelivered goes first
};

}  // namespace forms::detail
