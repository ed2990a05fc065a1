#pragma once
// Where rendered frames go. An output pulls interleaved float frames from one of the player's
// renderers: a sound server's stream (PipeWire, PulseAudio) or the SDL device from its
// real-time thread, the manual output when a test asks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/result.h"
#include "engine/source.h"

namespace engine {

// Fills exactly frames interleaved float frames, on the output's own thread.
class RenderCallback {
public:
    virtual ~RenderCallback() = default;
    virtual void renderFrames(float* out, std::size_t frames) noexcept = 0;
    // For an output that queues frames on a sound server, which keeps whatever it is handed,
    // silence included, for as long as its buffer lasts: copies at most most frames the decode
    // thread has made and returns how many, never padding with silence. The same thread and
    // rules as renderFrames. A path that always fills (the offline one) fills them all.
    virtual std::size_t renderMade(float* out, std::size_t most) noexcept
    {
        renderFrames(out, most);
        return most;
    }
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
    // The callback starts being called; after idle() or discard(), it is called again. Also
    // called while playing, after a discard(), once the new position's first frames are made.
    virtual void start() = 0;
    // UI thread, while open: nothing is to be played until the next start() (stopped or
    // paused). An output whose device has a thread of its own lets that thread sleep once the
    // pause has lasted a moment: what the device holds is heard first (a pause's fade-out, the
    // end of the sound), and a play soon after costs nothing. A server stream holds up to
    // half a second: it stops where it is heard (corked) and keeps the rest for the next start().
    // Returns at once.
    virtual void idle() {}
    // UI thread, while open, just before a seek, a stop's return to the start or a new source
    // replaces what was handed over: what the output holds and has not played is dropped, and
    // it takes nothing until the next start(). A device that holds a buffer or two has nothing
    // to drop: its callback plays silence until the new frames are made.
    virtual void discard() {}
    virtual void close() = 0;
    // Frames handed over but not yet heard.
    virtual std::int64_t latencyFrames() const = 0;
    // UI thread, while open, once the callback has taken the last frame of the sound: whether
    // what was handed over has been heard. A device's buffer or two counts as heard; a server
    // stream is heard once the server has played all it was given.
    virtual bool drained() const { return true; }
    // Frames the device asks for at once; before the first open, what it will ask for.
    virtual std::size_t bufferFrames() const = 0;
    // UI thread, while open: whether the device has gone since it opened (unplugged, or its
    // sound server went away). A lost device calls the callback no more; the player then
    // closes it and opens one again on the next play. Cheap enough for the control's 250 ms
    // position timer.
    virtual bool lost() { return false; }
    // UI thread, after lost() and close(): whether the next open() goes on with another output
    // (the sound server went away, and a fallback stands next in line), so that play goes on
    // there at once with no message.
    virtual bool fallsBack() const { return false; }
};

// The machine's sound device through SDL (any driver SDL_AUDIODRIVER names).
std::unique_ptr<Output> makeSdlOutput();

// A stream on the PulseAudio server (PipeWire's pipewire-pulse serves it too) that the
// environment names (PULSE_SERVER, or the user's own); never starts a server. libpulse is
// loaded on the first open.
std::unique_ptr<Output> makePulseOutput();

// A stream on the PipeWire server the environment names (PIPEWIRE_REMOTE, or the user's own
// under XDG_RUNTIME_DIR), asking for a short quantum only around starts and seeks; never starts
// a server. libpipewire is loaded on the first open.
std::unique_ptr<Output> makePipeWireOutput();

// Opens the first of outputs that opens; when the one in use is lost, the next open starts
// again from the first, so that a server back again is used again.
std::unique_ptr<Output> makeFallbackOutput(std::vector<std::unique_ptr<Output>> outputs);

// The output the program plays through: MELLORIN_AUDIO_OUTPUT=pulse|pipewire|sdl forces one;
// otherwise SDL where SDL_AUDIODRIVER names a driver, and else PulseAudio where a server
// answers (pipewire-pulse among them), then SDL. The native PipeWire stream only when named:
// a PipeWire with no audio sink would take it and play nothing. An unknown name is an open's
// error 68, naming the ones there are.
std::unique_ptr<Output> makeSystemOutput();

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
