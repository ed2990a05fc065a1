#pragma once
// Opening media files off the UI thread, so that a file system that crawls or stalls, or a
// large MIDI file to parse, never holds the window.
//
// The rule: the host asks the control to prepare a file; a worker opens it (the file, its
// header, the whole MIDI file parsed into a song) with engine::openSource and posts the answer,
// the opened source or the error a user is shown, to the UI thread through a
// forms::WorkerMailbox. One preparation is wanted at a time: a new one, or none, supersedes the
// one before, and the answer of a superseded one is dropped when it comes. The wanted answer is
// kept until the host puts that file as the control's file name, which adopts it at once (or
// raises its error then, the control keeping what it had), or until another preparation
// begins. The control raises Prepared when the answer is kept, so the host's procedures run
// only once the file is open and read the control in their own order, without waiting.
//
// Threads: every member runs on the UI thread. A worker is a thread of its own that nobody
// joins: one blocked in the kernel by a file system that does not answer is left behind. It
// holds what it uses (the source context, the mailbox's reply) by shared pointers, so it may
// outlive the control. What it opened for a preparation already superseded, or after the
// control has gone, it destroys itself; what it posted and the control had not taken when it
// went, the mailbox destroys then, while the context it was opened from is still held.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "engine/result.h"
#include "engine/source.h"
#include "forms/worker_mailbox.h"
#include "mediactl/worker_launcher.h"

namespace mediactl {

using SourceAnswer = engine::Result<std::unique_ptr<engine::Source>>;

class SourcePreparer : public QObject {
public:
    // answered(name) runs on the UI thread once the answer for name is kept.
    SourcePreparer(std::shared_ptr<engine::SourceContext> context, WorkerLauncher launch,
                   std::function<void(const std::string& name)> answered, QObject* parent);

    // Starts opening host, known to the host program as name; "" only ends the preparation
    // wanted before. Whatever was kept is dropped.
    void prepare(const std::string& name, const std::filesystem::path& host);
    // The name being prepared or whose answer is kept; "" when none.
    const std::string& wanted() const { return wanted_; }
    // Ends the preparation of name, if it is the one wanted, and gives its answer: nullopt where
    // none is wanted for name or its answer has not come yet.
    std::optional<SourceAnswer> take(const std::string& name);

private:
    void arrive(SourceAnswer answer);

    std::shared_ptr<engine::SourceContext> context_;
    WorkerLauncher launch_;
    std::function<void(const std::string&)> answered_;
    std::string wanted_;
    std::optional<SourceAnswer> kept_;
    forms::WorkerMailbox mailbox_;  // after the context: its undelivered answers go first
};

}  // namespace mediactl
