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
// gives its parts to `arrived` and its failure to `failed`, as events on the UI thread: every
// name found so far, first about 50 ms after the read began (so within 100 ms of the first
// entries arriving), then every 250 ms, then all of them with complete set. After kBusyAfter
// the pointer over the list shows busy until the read ends; a read that has given nothing after
// kNotAnsweringAfter is reported as not answering (error 71, Disk not ready: "d:\music is not
// answering") and goes on.
// A read superseded by another, or cancelled, gives nothing more: its late parts are dropped.
//
// Every member is called on the UI thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QTimer>

#include "automation/runtime_error.h"
#include "hostfs/listing.h"

class QWidget;

namespace forms::detail {

inline constexpr std::chrono::milliseconds kGrace{10};
inline constexpr std::chrono::milliseconds kGraceCap{250};
inline constexpr std::chrono::milliseconds kBusyAfter{150};
inline constexpr std::chrono::milliseconds kNotAnsweringAfter{2000};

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
    ~FolderReader() override;

    // Starts reading, `what` naming the folder in reports ("d:\music"), and abandons the read
    // under way. Returns the outcome when the read ended within kGrace; otherwise nothing, and
    // the handlers hear of it.
    std::optional<ReadOutcome> start(const std::string& what, Listing listing);
    // Abandons the read under way, if any.
    void cancel();
    bool reading() const { return current_ != nullptr; }

    // Read threads that have not returned yet, in the whole process.
    static int outstanding();

private:
    struct Read;
    struct Mailbox;

    static void run(std::shared_ptr<Read> read, std::shared_ptr<Mailbox> mailbox, Listing listing);
    void receive(const std::shared_ptr<Read>& read, std::vector<std::string> names, bool complete,
                 std::optional<automation::RuntimeError> error);
    void ended();
    void notAnswering();

    QWidget* list_;
    Handlers handlers_;
    std::shared_ptr<Mailbox> mailbox_;
    std::shared_ptr<Read> current_;
    std::string what_;
    bool answered_ = false;  // the current read has given something
    QTimer busy_;
    QTimer silent_;
};

}  // namespace forms::detail
