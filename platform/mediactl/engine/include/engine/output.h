#pragma once
// Where rendered frames go. An output pulls interleaved float frames from a RenderCallback:
// the SDL device from its real-time thread, the manual output when a test asks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/source.h"

namespace engine {

// Called by the output's own thread (for the SDL device a real-time thread): it must not lock,
// allocate, do I/O or log. Fills exactly frames frames.
class RenderCallback {
public:
    virtual ~RenderCallback() = default;
    virtual void renderFrames(float* out, std::size_t frames) noexcept = 0;
};

class Output {
public:
    virtual ~Output() = default;
    // Opens the device for requested (float samples); returns the obtained format, or nullopt
    // with error set to a message a user understands. The callback must outlive close().
    virtual std::optional<AudioFormat> open(AudioFormat requested, RenderCallback& callback,
                                            std::string& error) = 0;
    virtual void start() = 0;  // the callback starts being called
    virtual void close() = 0;
    // Frames handed over but not yet heard.
    virtual std::int64_t latencyFrames() const = 0;
    // Frames the device asks for at once.
    virtual std::size_t bufferFrames() const = 0;
    // True for outputs that pull faster than real time (tests, offline render): the player
    // then makes each pull wait until the decode thread has the frames ready.
    virtual bool offline() const { return false; }
    // UI thread, while open: whether the device has gone since it opened (unplugged, or its
    // sound server went away). A lost device calls the callback no more; the player then
    // closes it and opens one again on the next play. Cheap enough for a 50 ms timer.
    virtual bool lost() { return false; }
};

// The machine's sound device through SDL (any driver SDL_AUDIODRIVER names).
std::unique_ptr<Output> makeSdlOutput();

// An output whose clock a test or an offline renderer advances by hand.
class ManualOutput : public Output {
public:
    ManualOutput();
    // A device that gives obtains whatever is asked for (one that only takes 48 kHz mono, say).
    explicit ManualOutput(AudioFormat obtains);
    ~ManualOutput() override;
    std::optional<AudioFormat> open(AudioFormat requested, RenderCallback& callback,
                                    std::string& error) override;
    void start() override;
    void close() override;
    std::int64_t latencyFrames() const override { return 0; }
    std::size_t bufferFrames() const override { return 512; }
    bool offline() const override { return true; }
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
    RenderCallback* callback_ = nullptr;
    AudioFormat format_;
    bool started_ = false;
    bool lost_ = false;
};

}  // namespace engine
