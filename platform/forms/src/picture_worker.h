#pragma once
// The thread that reads pictures for one picture box, so that a file on a volume that does not
// answer, a FIFO, or a picture that is slow to decode never holds the UI thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include "forms/picture.h"

namespace forms {

class PictureWorker {
public:
    struct Picture {
        std::uint64_t id;  // the request's
        QImage image;      // null where loadPicture failed
    };
    // Called on the worker thread when pictures wait to be taken where none did; never once the
    // worker is being destroyed.
    using ReadyToTake = std::function<void()>;

    explicit PictureWorker(ReadyToTake readyToTake);
    // Waits a quarter of a second at most for the picture being read; a read that takes longer
    // (a volume that does not answer) is left to end on its own, and is delivered nowhere.
    ~PictureWorker();
    PictureWorker(const PictureWorker&) = delete;
    PictureWorker& operator=(const PictureWorker&) = delete;

    // Asks for file to be read with limits; never waits. ids grow from one request to the next.
    void ask(std::uint64_t id, const std::string& file, const PictureLimits& limits);
    // The requests before id that are still waiting are not read.
    void dropBefore(std::uint64_t id);
    // The pictures read since the last take, in the order asked. Any thread; never waits on a
    // read.
    std::vector<Picture> take();

private:
    struct State;
    // The thread's body: reads what is asked until the owner stops it.
    static void readPictures(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

}  // namespace forms
