// The sound device through SDL. SDL's audio thread calls the render callback; open, start, idle
// and close run on the player's (UI) thread. The audio and events subsystems are initialised
// per open output (SDL counts them), so a failed open leaves nothing behind and the next open
// reads SDL_AUDIODRIVER afresh; events are needed for SDL to report a removed device.
//
// A removed device shows two ways, both read on the UI thread by lost(): SDL disables the
// device (its status turns to stopped) and queues SDL_AUDIODEVICEREMOVED with its id. Nothing
// else in the program reads SDL's event queue, so lost() drains every audio device event from
// it, lest they pile up; an event for another output's device does no harm there, as that
// output sees its own device's status.
//
// Idle: SDL's audio thread runs on while its device is paused, waking for every buffer, so an
// output idle for kIdleGrace closes its device and start() opens it again with the same
// request. The wait and the close happen on a thread of the output's own (the closer, started
// at the first idle and kept until close()), so that the UI thread never waits for them, and
// an idle or a start costs it no thread made or joined, however many come; start() cancels the
// close, or waits for one under way. A device that comes back in another format, or not at
// all, counts as lost. Where no closer can be started the device stays open.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/output.h"
#include "sdl_library.h"

namespace engine {
namespace {

constexpr Uint32 kSubsystems = SDL_INIT_AUDIO | SDL_INIT_EVENTS;
// Frames per device buffer: 11.6 ms at 44.1 kHz, what a play or a seek waits at most for the
// next callback, and what the sound server adds. The ring, not the device, holds the sound
// ahead (a quarter to half a second), so a busy machine starves the device only if the decode
// thread falls that far behind; bench_engine counts such underruns with every core busy.
constexpr Uint16 kRequestedBufferFrames = 512;
constexpr int kAllowedChanges = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE;
// Long enough for what the device holds to be heard, and for a play soon after a pause, stop
// or open to find the device still open; short enough that an idle program soon sleeps.
constexpr auto kIdleGrace = std::chrono::seconds(1);

class SdlOutput final : public Output {
public:
    ~SdlOutput() override { close(); }

    Result<AudioFormat> open(AudioFormat requested, Renderers& renderers) override
    {
        close();
        const Result<const SdlFunctions*> loaded = sdl();
        if (!loaded) return loaded.error();
        sdl_ = *loaded;
        // SDL's events subsystem would otherwise take SIGINT and SIGTERM for a quit event that
        // nobody reads, and the program could no longer be interrupted while a device is open.
        sdl_->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (sdl_->SDL_InitSubSystem(kSubsystems) != 0) return deviceError();
        wanted_ = SDL_AudioSpec{};
        wanted_.freq = requested.sampleRate;
        wanted_.format = AUDIO_F32SYS;
        wanted_.channels = static_cast<Uint8>(requested.channels);
        wanted_.samples = kRequestedBufferFrames;
        wanted_.callback = &SdlOutput::renderOnAudioThread;
        wanted_.userdata = this;
        SDL_AudioSpec obtained{};
        callback_ = &renderers.realTime();
        device_ = sdl_->SDL_OpenAudioDevice(nullptr, 0, &wanted_, &obtained, kAllowedChanges);
        if (device_ == 0) {
            Error error = deviceError();
            callback_ = nullptr;
            sdl_->SDL_QuitSubSystem(kSubsystems);
            return error;
        }
        initialised_ = true;
        format_ = AudioFormat{obtained.freq, obtained.channels};
        bufferFrames_ = obtained.samples;
        lost_ = false;
        return format_;
    }

    bool callsOnOpen() const override { return true; }

    void start() override
    {
        if (idling_ && cancelIdle()) reopen();
        if (device_ != 0) sdl_->SDL_PauseAudioDevice(device_, 0);
    }

    void idle() override
    {
        if (device_ == 0 || idling_ || !closerRunning()) return;
        idling_ = true;
        {
            std::lock_guard lock(closerMutex_);
            idleDevice_ = device_;
            closeAt_ = std::chrono::steady_clock::now() + kIdleGrace;
        }
        closerWake_.notify_one();
    }

    void close() override
    {
        if (idling_ && cancelIdle()) device_ = 0;
        stopCloser();
        if (!initialised_) return;
        if (device_ != 0) {
            // Closing an unplugged device has hung in some SDL backends unless it was paused
            // first; the device may have gone without lost() having been asked yet, so pause it.
            sdl_->SDL_PauseAudioDevice(device_, 1);
            sdl_->SDL_CloseAudioDevice(device_);  // returns once the audio thread has stopped
        }
        sdl_->SDL_QuitSubSystem(kSubsystems);
        initialised_ = false;
        device_ = 0;
        callback_ = nullptr;
        lost_ = false;
    }

    bool lost() override
    {
        if (lost_) return true;
        if (device_ == 0 || idling_) return false;
        SDL_Event events[16];
        int count;
        while ((count = sdl_->SDL_PeepEvents(events, 16, SDL_GETEVENT, SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED)) >
               0) {
            for (int i = 0; i < count; ++i) {
                const SDL_AudioDeviceEvent& event = events[i].adevice;
                if (event.type == SDL_AUDIODEVICEREMOVED && !event.iscapture && event.which == device_) lost_ = true;
            }
        }
        if (sdl_->SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) lost_ = true;
        return lost_;
    }

    // One device buffer is handed over ahead of what is heard.
    std::int64_t latencyFrames() const override { return static_cast<std::int64_t>(bufferFrames_); }
    std::size_t bufferFrames() const override { return bufferFrames_; }

private:
    Error deviceError() const
    {
        return {automation::err::DeviceUnavailable,
                std::string("No sound device could be opened: ") + sdl_->SDL_GetError()};
    }

    // Whether the closer runs, started now if it was not. Where no thread can be had (the
    // process is at its limit of threads or memory) it is not, and the device stays open.
    bool closerRunning()
    {
        if (closer_.joinable()) return true;
        closerQuit_ = false;
        try {
            closer_ = std::thread([this] { closeWhenIdle(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // The closer: closes the device once an idle's grace has passed without a start.
    void closeWhenIdle()
    {
        std::unique_lock lock(closerMutex_);
        for (;;) {
            closerWake_.wait(lock, [&] { return closerQuit_ || closeAt_.has_value(); });
            if (closerQuit_) return;
            const auto due = *closeAt_;
            // Called off by a start, or put off by a later idle: looked at again.
            if (closerWake_.wait_until(lock, due, [&] { return closerQuit_ || closeAt_ != due; })) continue;
            closeAt_.reset();
            // Under the lock: a start meanwhile waits for the close and then opens again.
            sdl_->SDL_PauseAudioDevice(idleDevice_, 1);
            sdl_->SDL_CloseAudioDevice(idleDevice_);  // returns once the audio thread has stopped
            deviceClosed_ = true;
        }
    }

    // Ends an idle: the close is called off, or it has happened (waited for if under way);
    // true if the device is closed.
    bool cancelIdle()
    {
        std::lock_guard lock(closerMutex_);
        idling_ = false;
        closeAt_.reset();
        const bool closed = std::exchange(deviceClosed_, false);
        if (closed) device_ = 0;
        return closed;
    }

    void stopCloser()
    {
        if (!closer_.joinable()) return;
        {
            std::lock_guard lock(closerMutex_);
            closerQuit_ = true;
        }
        closerWake_.notify_one();
        closer_.join();
    }

    // After idle: the same request again; another format than before is a lost device.
    void reopen()
    {
        SDL_AudioSpec obtained{};
        device_ = sdl_->SDL_OpenAudioDevice(nullptr, 0, &wanted_, &obtained, kAllowedChanges);
        if (device_ != 0 && AudioFormat{obtained.freq, obtained.channels} == format_ &&
            obtained.samples == bufferFrames_)
            return;
        if (device_ != 0) sdl_->SDL_CloseAudioDevice(device_);
        device_ = 0;
        lost_ = true;
    }

    // SDL's audio thread: real time.
    static void renderOnAudioThread(void* self, Uint8* stream, int bytes)
    {
        auto& output = *static_cast<SdlOutput*>(self);
        const auto frameBytes = static_cast<std::size_t>(output.format_.channels) * sizeof(float);
        output.callback_->renderFrames(reinterpret_cast<float*>(stream), static_cast<std::size_t>(bytes) / frameBytes);
    }

    const SdlFunctions* sdl_ = nullptr;  // from the first open on
    SDL_AudioSpec wanted_{};
    bool initialised_ = false;      // the subsystems are, for this output
    SDL_AudioDeviceID device_ = 0;  // 0 while closed, idle or not
    RenderCallback* callback_ = nullptr;
    AudioFormat format_;
    std::size_t bufferFrames_ = kRequestedBufferFrames;
    bool lost_ = false;
    bool idling_ = false;  // idle() came since the last start or close
    std::thread closer_;   // from the first idle until close()
    std::mutex closerMutex_;
    std::condition_variable closerWake_;
    // Under closerMutex_:
    std::optional<std::chrono::steady_clock::time_point> closeAt_;  // an idle's close is due then
    SDL_AudioDeviceID idleDevice_ = 0;                              // the device that idles
    bool deviceClosed_ = false;                                     // the closer closed it
    bool closerQuit_ = false;
};

}  // namespace

std::unique_ptr<Output> makeSdlOutput() { return std::make_unique<SdlOutput>(); }

}  // namespace engine
