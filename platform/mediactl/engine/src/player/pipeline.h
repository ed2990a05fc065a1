#pragma once
// What the UI thread, the decode thread and the output's callback share.
//
// Generations: every open, seek, stop and close starts a new generation. The UI thread
// numbers it (requestedGeneration) and queues the command; the decode thread moves the source,
// marks what the ring holds as stale and then publishes readyGeneration, and only then writes
// the new generation's frames. Once a new generation is asked for, the callback fades the
// sound it plays out over the next few milliseconds of it (frames it knows to be the old
// generation's, see renderer.h), then plays silence and takes nothing until the new one is
// ready: an old sound stops within a fade of the request, and nothing from before the request
// is heard after that fade.
//
// The timeline maps ring frames to media time for the current generation. It and the command
// queue are guarded by mutex, which the UI thread, the decode thread and offline pulls take;
// the real-time callback never does. It reads only the atomics and the ring.
//
// Lifetime: the player and the decode thread share the pipeline (a shared pointer each), so
// that a decode thread left behind in a blocked read still has all it touches, the sources'
// context included, until it ends.
//
// Sides: the UI thread (the player) writes requestedGeneration, playing, volume and the
// commands; the decode thread (the decoder) takes the commands, feeds the ring and writes
// readyGeneration; the output's thread (a renderer) reads the ring. Each side checks that it
// runs on its own thread (thread_role.h).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/source.h"
#include "format_converter.h"
#include "frame_ring.h"
#include "thread_role.h"

namespace engine {

struct Timeline {
    std::uint64_t generation = 0;
    std::int32_t startMs = 0;                 // media time of the generation's first frame
    std::optional<std::uint64_t> startFrame;  // its ring index, once the decode thread began it
    std::optional<std::uint64_t> endFrame;    // the ring index after its last frame, once known
    std::optional<std::int32_t> endLengthMs;  // the source's length once it ran out, shorter where
                                              // its data ended sooner than it said; the player
                                              // takes it once play gets there (endHeard)
};

struct DecodeCommand {
    enum class Kind {
        Open,     // play source (with converter, null until the output is open) from frame
        Convert,  // the output has opened: convert the current source with converter, from
                  // frame; with no converter the output has gone and the ring is left alone
        Seek,     // go on from frame
        Close,    // drop the source
        Quit,
    };
    Kind kind = Kind::Seek;
    std::uint64_t generation = 0;
    std::int64_t frame = 0;  // in the source's frames
    std::unique_ptr<Source> source;
    std::unique_ptr<FormatConverter> converter;
    bool offline = false;  // Open, Convert: the output pulls through the offline renderer
};

struct Pipeline {
    // First, so that it goes last: the sources in the commands and on the decode thread are
    // made from it. Shared as well with workers that open files for the player.
    std::shared_ptr<SourceContext> context = std::make_shared<SourceContext>();
    FrameRing ring;  // allocated when the output opens, before its callback starts

    std::atomic<std::uint64_t> requestedGeneration{0};
    std::atomic<std::uint64_t> readyGeneration{0};
    // false: the callback fades out and then takes nothing. Set true under the mutex, so that
    // a decode thread going to sleep while play is stopped hears it.
    std::atomic<bool> playing{false};
    // The gain of every sound, 0 to 1; the callback ramps to a new value (renderer.h).
    std::atomic<float> volume{1.0f};
    static_assert(std::atomic<float>::is_always_lock_free, "the callback reads the volume without a lock");
    // The ring index after the current generation's last frame, once the decode thread found
    // it (kNoEnd until then): what the callback needs to tell the end from an underrun.
    static constexpr std::uint64_t kNoEnd = UINT64_MAX;
    std::atomic<std::uint64_t> endIndex{kNoEnd};
    // Frames the callback was asked for while playing and found no frame for before the end:
    // what the device played as silence because the decode thread was late. Written by the
    // output's thread only.
    std::atomic<std::uint64_t> unfilledFrames{0};

    std::mutex mutex;
    std::condition_variable decoderWake;  // a command, a play, or room freed by an offline pull
    std::condition_variable framesReady;  // the decode thread wrote or started a generation
    Timeline timeline;
    std::deque<DecodeCommand> commands;
    bool decoderEnded = false;  // the decode thread has freed its source and is returning

    ThreadRole uiThread{"the player's UI side"};
    ThreadRole decodeThread{"the player's decode side"};

    // UI thread: starts a new generation at ms (frame in the source's frames) and queues the
    // command that makes it.
    void startGeneration(std::int32_t ms, std::int64_t frame, DecodeCommand command)
    {
        {
            std::lock_guard lock(mutex);
            const std::uint64_t generation = timeline.generation + 1;
            timeline = Timeline{generation, ms, std::nullopt, std::nullopt, std::nullopt};
            requestedGeneration.store(generation, std::memory_order_release);
            command.generation = generation;
            command.frame = frame;
            commands.push_back(std::move(command));
        }
        decoderWake.notify_one();
    }
};

}  // namespace engine
