#pragma once
// The thread that reads pictures for one picture box, so that a file on a volume that does not
// answer, a FIFO, or a picture that is slow to decode never holds the UI thread. Its answers
// reach the UI thread through a WorkerMailbox.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QImage>

#include "forms/picture.h"
#include "forms/worker_mailbox.h"

namespace forms {

class PictureWorker {
public:
    // A request's picture, null where loadPicture failed; on the UI thread, in the order asked.
    using Delivered = std::function<void(std::uint64_t id, const QImage& image)>;

    explicit PictureWorker(Delivered delivered);
    // Waits a quarter of a second at most for the picture being read; a read that takes longer
    // (a volume that does not answer) is left to end on its own, and is delivered nowhere.
    ~PictureWorker();
    PictureWorker(const PictureWorker&) = delete;
    PictureWorker& operator=(const PictureWorker&) = delete;

    // Asks for file to be read with limits and returns the request's id; never waits. With
    // supersede, the requests before it are neither read nor delivered from now on; without,
    // they stay wanted beside it (those of one turn of the box). ids grow from one request to
    // the next.
    std::uint64_t ask(const std::string& file, const PictureLimits& limits, bool supersede);

private:
    struct State;
    // The thread's body: reads what is asked until the owner stops it.
    static void readPictures(const std::shared_ptr<State>& state);

    Delivered delivered_;
    std::shared_ptr<State> state_;
    WorkerMailbox mailbox_;  // last: nothing is delivered once the worker is going
};

}  // namespace forms
