#pragma once
// Where rendered frames go. An output pulls interleaved float frames from one of the player's
// renderers: the SDL device from its real-time thread, the manual output when a test asks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/result.h"
#include "engine/source.h"

namespace engine {

// Fills exactly frames interleaved float frames, on the output's own thread.
class RenderCallback {
public:
    virtual ~RenderCallback() = default;
    virtual void renderFrames(float* out, std::size_t frames) noexcept = 0;
};

// What the player hands an output at open. The output takes the render path that fits its
// clock, once, and calls only that one until it closes:
//   realTime(), for a device's real-time thread: it never locks, allocates, waits, does I/O or
//     logs; frames the decode thread has not made yet are silence;
//   offline(), for an output with no clock of its own (a test, an offline render), which pulls
//     as fast as it is asked: each pull waits until the decode thread has made its frames (or
//     the sound has ended), so that offline renders are exact. Never from a real-time thread.
class Renderers {
public:
    virtual RenderCallback& realTime() = 0;
    virtual RenderCallback& offline() = 0;

protected:
    ~Renderers() = default;
};

class Output {
public:
    virtual ~Output() = default;
    // Opens the device for requested (float samples); returns the obtained format, or error 68
    // with a description a user understands. The renderers must outlive close().
    virtual Result<AudioFormat> open(AudioFormat requested, Renderers& renderers) = 0;
    // Whether the callback may first be called as soon as open() returns: a device thread of
    // its own calls once as the device opens, paused, and then only a buffer later. The player
    // then makes the first frames before it opens the output, for the format it asks for.
    virtual bool callsOnOpen() const = 0;
    // The callback starts being called; after idle(), it is called again.
    virtual void start() = 0;
    // UI thread, while open: nothing is to be played until the next start() (stopped or
    // paused). An output whose device has a thread of its own lets that thread sleep once the
    // pause has lasted a moment: what the device holds is heard first (a pause's fade-out, the
    // end of the sound), and a play soon after costs nothing. Returns at once.
    virtual void idle() {}
    virtual void close() = 0;
    // Frames handed over but not yet heard.
    virtual std::int64_t latencyFrames() const = 0;
    // Frames the device asks for at once; before the first open, what it will ask for.
    virtual std::size_t bufferFrames() const = 0;
    // UI thread, while open: whether the device has gone since it opened (unplugged, or its
    // sound server went away). A lost device calls the callback no more; the player then
    // closes it and opens one again on the next play. Cheap enough for the control's 250 ms
    // position timer.
    virtual bool lost() { return false; }
};

// The machine's sound device through SDL (any driver SDL_AUDIODRIVER names).
std::unique_ptr<Output> makeSdlOutput();

// An output whose clock a test or an offline renderer advances by hand.
class ManualOutput : public Output {
public:
    ManualOutput();
    // A device that gives the format obtains whatever is asked for (one that only takes 48 kHz
    // mono, say); with callsOnOpen, the player makes frames before it opens it, as for a
    // device thread.
    explicit ManualOutput(AudioFormat obtains, bool callsOnOpen = false);
    ~ManualOutput() override;
    // Takes the offline renderer: pull() waits for the decode thread.
    Result<AudioFormat> open(AudioFormat requested, Renderers& renderers) override;
    bool callsOnOpen() const override { return callsOnOpen_; }
    void start() override;
    void close() override;
    std::int64_t latencyFrames() const override { return 0; }
    std::size_t bufferFrames() const override { return 512; }
    bool lost() override { return lost_; }

    // Pulls frames from the callback into out (frames * channels floats), as the device would;
    // silence while opened but not started.
    void pull(float* out, std::size_t frames);
    bool isOpen() const;
    // The device goes, as if unplugged: pulls give silence and lost() is true until close.
    // The next open finds a device again, one that gives next if it is set.
    void loseDevice(std::optional<AudioFormat> next = std::nullopt);

private:
    std::optional<AudioFormat> obtains_;
    bool callsOnOpen_ = false;
    RenderCallback* callback_ = nullptr;
    AudioFormat format_;
    bool started_ = false;
    bool lost_ = false;
};

}  // namespace engine
