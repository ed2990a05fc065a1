// The sound device through SDL. SDL's audio thread calls the render callback; open, start and
// close run on the player's (UI) thread. The audio and events subsystems are initialised per
// open device (SDL counts them), so a failed open leaves nothing behind and the next open
// reads SDL_AUDIODRIVER afresh; events are needed for SDL to report a removed device.

#include <SDL.h>

#include "engine/output.h"

namespace engine {
namespace {

constexpr Uint32 kSubsystems = SDL_INIT_AUDIO | SDL_INIT_EVENTS;
// Frames per device buffer: about 46 ms at 44.1 kHz. Smaller buffers glitch on busy desktops.
constexpr Uint16 kRequestedBufferFrames = 2048;

class SdlOutput final : public Output {
public:
    ~SdlOutput() override { close(); }

    std::optional<AudioFormat> open(AudioFormat requested, RenderCallback& callback, std::string& error) override
    {
        close();
        if (SDL_InitSubSystem(kSubsystems) != 0) {
            error = deviceError();
            return std::nullopt;
        }
        SDL_AudioSpec wanted{};
        wanted.freq = requested.sampleRate;
        wanted.format = AUDIO_F32SYS;
        wanted.channels = static_cast<Uint8>(requested.channels);
        wanted.samples = kRequestedBufferFrames;
        wanted.callback = &SdlOutput::renderOnAudioThread;
        wanted.userdata = this;
        SDL_AudioSpec obtained{};
        callback_ = &callback;
        device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained,
                                      SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (device_ == 0) {
            error = deviceError();
            callback_ = nullptr;
            SDL_QuitSubSystem(kSubsystems);
            return std::nullopt;
        }
        format_ = AudioFormat{obtained.freq, obtained.channels};
        bufferFrames_ = obtained.samples;
        return format_;
    }

    void start() override
    {
        if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
    }

    void close() override
    {
        if (device_ == 0) return;
        SDL_CloseAudioDevice(device_);  // returns once the audio thread has stopped
        SDL_QuitSubSystem(kSubsystems);
        device_ = 0;
        callback_ = nullptr;
    }

    // One device buffer is handed over ahead of what is heard.
    std::int64_t latencyFrames() const override { return static_cast<std::int64_t>(bufferFrames_); }
    std::size_t bufferFrames() const override { return bufferFrames_; }

private:
    static std::string deviceError() { return std::string("No sound device could be opened: ") + SDL_GetError(); }

    // SDL's audio thread: real time.
    static void renderOnAudioThread(void* self, Uint8* stream, int bytes)
    {
        auto& output = *static_cast<SdlOutput*>(self);
        const auto frameBytes = static_cast<std::size_t>(output.format_.channels) * sizeof(float);
        output.callback_->renderFrames(reinterpret_cast<float*>(stream), static_cast<std::size_t>(bytes) / frameBytes);
    }

    SDL_AudioDeviceID device_ = 0;
    RenderCallback* callback_ = nullptr;
    AudioFormat format_;
    std::size_t bufferFrames_ = 0;
};

}  // namespace

std::unique_ptr<Output> makeSdlOutput() { return std::make_unique<SdlOutput>(); }

}  // namespace engine
