#pragma once
// The decode thread: the only thread that reads the source while a file is open. It applies
// the UI thread's commands in order and keeps the ring filled a few hundred milliseconds
// ahead. It fills in turns: from a new generation, or once the output has taken half of what
// it reads ahead, it writes block after block until that is full again, then sleeps. The
// real-time callback cannot signal it, so while playing it sleeps about until the output has
// taken that half (a quarter of a second with a one-second ring: some four wake-ups a second,
// however small the device's buffer); offline pulls wake it at once; stopped or paused, it
// sleeps until a command or a play. Its work between two looks at the commands is one block,
// so every command takes effect within a block. Sources it replaces are destroyed here, never
// on the callback.
//
// It reads ahead at most half the ring. Frames made stale by a seek or an open keep their
// room until the callback's next call skips them; the other half is free at once for the new
// position, so the first callback after a seek already finds it. The first block of each
// generation is short, so that the player's wait for a seek's first frames (see player.cpp)
// is over in a fraction of a millisecond for a sampled file.
//
// Lifetime: the thread holds the pipeline (and through it the sources' context) by a shared
// pointer, and its own state (Decoder) on its stack, so that nothing it touches belongs to the
// player alone. The player's DecodeThread waits a moment for it to quit and otherwise leaves it
// behind: a source stuck in a read on a stalled file system keeps the thread until the read
// returns, after which it sees the quit, frees its source and ends.

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "pipeline.h"

namespace engine {

// The player's handle on the decode thread.
class DecodeThread {
public:
    explicit DecodeThread(std::shared_ptr<Pipeline> pipeline);
    // Asks the thread to quit after the block under way, and joins it if it ends within
    // kQuitWait; otherwise leaves it behind (detached) with what it holds. Never waits longer.
    ~DecodeThread();
    DecodeThread(const DecodeThread&) = delete;
    DecodeThread& operator=(const DecodeThread&) = delete;

    static constexpr auto kQuitWait = std::chrono::milliseconds(200);

private:
    std::shared_ptr<Pipeline> pipeline_;
    std::thread thread_;
};

// The decode thread's own state; lives on that thread's stack.
class Decoder {
public:
    explicit Decoder(Pipeline& pipeline) : pipeline_(pipeline) {}
    // Until a quit command.
    void run();

private:
    // Decode thread, without the lock: moves to the command's generation; superseded when
    // another command is queued behind it. Returns the ring index where it begins, or nothing
    // while there is no ring to fill.
    std::optional<std::uint64_t> apply(DecodeCommand& command, bool superseded);
    // Decode thread, without the lock: converts one block into the ring; false at the end.
    bool fillBlock();
    // apply and fillBlock, where an exception (nothing may leave the thread) ends the sound.
    std::optional<std::uint64_t> applyOrEnd(DecodeCommand& command, bool superseded);
    bool fillBlockOrEnd();
    // Frames the current generation may still write: half the ring less what it holds.
    std::size_t room() const;
    // Whether to write a block now: in a turn of filling, until the room is gone; otherwise
    // once the room has grown to about refillRoom.
    bool wantsToWrite();
    // The room that starts a turn of filling: half of what the thread reads ahead.
    std::size_t refillRoom() const;
    // How long to sleep while the ring has no room: about until it has refillRoom.
    std::chrono::microseconds roomWait() const;

    Pipeline& pipeline_;
    std::unique_ptr<Source> source_;
    std::unique_ptr<FormatConverter> converter_;
    bool offline_ = false;  // the output pulls offline: the source is told (Source::readOffline)
    bool ringReady_ = false;
    bool decoding_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t generationStart_ = 0;  // ring index of the current generation's first frame
    bool firstBlock_ = false;            // the current generation has written nothing yet
    bool refilling_ = false;             // in a turn of filling (see wantsToWrite)
};

}  // namespace engine
