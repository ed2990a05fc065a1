#pragma once
// The decode thread: the only thread that reads the source while a file is open. It applies
// the UI thread's commands in order and keeps the ring filled a few hundred milliseconds
// ahead. The real-time callback cannot signal it, so while playing with the ring full it sleeps
// about until the output has taken room for a block (5 to 100 ms); offline pulls wake it at
// once; stopped or paused, it sleeps until a command or a play. Its work between two looks at
// the commands is one block, so every command takes effect within a block. Sources it replaces
// are destroyed here, never on the callback.
//
// It reads ahead at most half the ring. Frames made stale by a seek or an open keep their
// room until the callback's next call skips them; the other half is free at once for the new
// position, so the first callback after a seek already finds it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "pipeline.h"

namespace engine {

class Decoder {
public:
    explicit Decoder(Pipeline& pipeline);
    ~Decoder();  // quits after the block under way and joins the thread
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

private:
    void run();
    // Decode thread, without the lock: moves to the command's generation; superseded when
    // another command is queued behind it. Returns the ring index where it begins, or nothing
    // while there is no ring to fill.
    std::optional<std::uint64_t> apply(DecodeCommand& command, bool superseded);
    // Decode thread, without the lock: converts one block into the ring; false at the end.
    bool fillBlock();
    // Frames the current generation may still write: half the ring less what it holds.
    std::size_t room() const;
    // How long to sleep while the ring has no room: about until the output has taken a block.
    std::chrono::microseconds roomWait() const;

    Pipeline& pipeline_;
    std::unique_ptr<Source> source_;
    std::unique_ptr<FormatConverter> converter_;
    bool ringReady_ = false;
    bool decoding_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t generationStart_ = 0;  // ring index of the current generation's first frame
    std::thread thread_;
};

}  // namespace engine
