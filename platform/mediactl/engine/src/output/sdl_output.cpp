// The sound device through SDL. SDL's audio thread calls the render callback; open, start and
// close run on the player's (UI) thread. The audio and events subsystems are initialised per
// open device (SDL counts them), so a failed open leaves nothing behind and the next open
// reads SDL_AUDIODRIVER afresh; events are needed for SDL to report a removed device.
//
// A removed device shows two ways, both read on the UI thread by lost(): SDL disables the
// device (its status turns to stopped) and queues SDL_AUDIODEVICEREMOVED with its id. Nothing
// else in the program reads SDL's event queue, so lost() drains every audio device event from
// it, lest they pile up; an event for another output's device does no harm there, as that
// output sees its own device's status.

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

    Result<AudioFormat> open(AudioFormat requested, Renderers& renderers) override
    {
        close();
        // SDL's events subsystem would otherwise take SIGINT and SIGTERM for a quit event that
        // nobody reads, and the program could no longer be interrupted while a device is open.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(kSubsystems) != 0) return deviceError();
        SDL_AudioSpec wanted{};
        wanted.freq = requested.sampleRate;
        wanted.format = AUDIO_F32SYS;
        wanted.channels = static_cast<Uint8>(requested.channels);
        wanted.samples = kRequestedBufferFrames;
        wanted.callback = &SdlOutput::renderOnAudioThread;
        wanted.userdata = this;
        SDL_AudioSpec obtained{};
        callback_ = &renderers.realTime();
        device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained,
                                      SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (device_ == 0) {
            Error error = deviceError();
            callback_ = nullptr;
            SDL_QuitSubSystem(kSubsystems);
            return error;
        }
        format_ = AudioFormat{obtained.freq, obtained.channels};
        bufferFrames_ = obtained.samples;
        lost_ = false;
        return format_;
    }

    void start() override
    {
        if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
    }

    void close() override
    {
        if (device_ == 0) return;
        // Closing an unplugged device has hung in some SDL backends unless it was paused first;
        // the device may have gone without lost() having been asked yet, so pause it always.
        SDL_PauseAudioDevice(device_, 1);
        SDL_CloseAudioDevice(device_);  // returns once the audio thread has stopped
        SDL_QuitSubSystem(kSubsystems);
        device_ = 0;
        callback_ = nullptr;
        lost_ = false;
    }

    bool lost() override
    {
        if (device_ == 0) return false;
        SDL_Event events[16];
        int count;
        while ((count = SDL_PeepEvents(events, 16, SDL_GETEVENT, SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED)) > 0) {
            for (int i = 0; i < count; ++i) {
                const SDL_AudioDeviceEvent& event = events[i].adevice;
                if (event.type == SDL_AUDIODEVICEREMOVED && !event.iscapture && event.which == device_) lost_ = true;
            }
        }
        if (SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) lost_ = true;
        return lost_;
    }

    // One device buffer is handed over ahead of what is heard.
    std::int64_t latencyFrames() const override { return static_cast<std::int64_t>(bufferFrames_); }
    std::size_t bufferFrames() const override { return bufferFrames_; }

private:
    static Error deviceError()
    {
        return {automation::err::DeviceUnavailable, std::string("No sound device could be opened: ") + SDL_GetError()};
    }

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
    bool lost_ = false;
};

}  // namespace

std::unique_ptr<Output> makeSdlOutput() { return std::make_unique<SdlOutput>(); }

}  // namespace engine
