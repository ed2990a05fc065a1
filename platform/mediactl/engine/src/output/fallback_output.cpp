// Outputs in order of preference, and the program's own order. The one that opened serves
// every call until it closes; after it was lost, the next open starts again from the first.

#include <cstdlib>
#include <string>
#include <string_view>

#include "automation/runtime_error.h"
#include "engine/output.h"

namespace engine {
namespace {

class FallbackOutput final : public Output {
public:
    // whyNone: the open's error where there is no output at all.
    FallbackOutput(std::vector<std::unique_ptr<Output>> outputs, std::string whyNone)
        : outputs_(std::move(outputs)), whyNone_(std::move(whyNone))
    {
    }
    ~FallbackOutput() override { close(); }

    Result<AudioFormat> open(AudioFormat requested, Renderers& renderers) override
    {
        close();
        lostOne_ = false;
        Error error{automation::err::DeviceUnavailable, whyNone_};
        for (std::size_t i = 0; i < outputs_.size(); ++i) {
            Result<AudioFormat> opened = outputs_[i]->open(requested, renderers);
            if (opened) {
                current_ = i;
                return opened;
            }
            error = opened.error();
        }
        return error;  // the last one's: the fallback of last resort
    }

    bool callsOnOpen() const override { return shown() && shown()->callsOnOpen(); }
    void start() override
    {
        if (isOpen()) current().start();
    }
    void idle() override
    {
        if (isOpen()) current().idle();
    }
    void discard() override
    {
        if (isOpen()) current().discard();
    }

    void close() override
    {
        if (!isOpen()) return;
        current().close();
        current_ = kNone;
    }

    std::int64_t latencyFrames() const override { return isOpen() ? current().latencyFrames() : 0; }
    std::size_t bufferFrames() const override { return shown() ? shown()->bufferFrames() : 0; }
    bool drained() const override { return !isOpen() || current().drained(); }

    bool lost() override
    {
        if (!isOpen() || !current().lost()) return false;
        lostOne_ = current_ + 1 < outputs_.size();
        return true;
    }

    bool fallsBack() const override { return lostOne_; }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    bool isOpen() const { return current_ != kNone; }
    Output& current() const { return *outputs_[current_]; }
    // The one in use, or before an open the first in line; none where there is none.
    const Output* shown() const
    {
        if (isOpen()) return &current();
        return outputs_.empty() ? nullptr : outputs_.front().get();
    }

    std::vector<std::unique_ptr<Output>> outputs_;
    std::string whyNone_;
    std::size_t current_ = kNone;
    bool lostOne_ = false;  // the one lost last had another behind it
};

}  // namespace

std::unique_ptr<Output> makeFallbackOutput(std::vector<std::unique_ptr<Output>> outputs)
{
    return std::make_unique<FallbackOutput>(std::move(outputs), "No sound output is configured");
}

std::unique_ptr<Output> makeSystemOutput()
{
    std::vector<std::unique_ptr<Output>> outputs;
    const char* forced = std::getenv("MELLORIN_AUDIO_OUTPUT");
    const std::string_view name = forced ? forced : "";
    const char* sdlDriver = std::getenv("SDL_AUDIODRIVER");
    if (name == "pipewire") {
        outputs.push_back(makePipeWireOutput());
    } else if (name == "pulse") {
        outputs.push_back(makePulseOutput());
    } else if (name == "sdl") {
        outputs.push_back(makeSdlOutput());
    } else if (name.empty()) {
        // A driver named for SDL is a choice of SDL (the dummy and disk drivers the tests and
        // benchmarks use among them).
        // PulseAudio before SDL; PipeWire's own stream only when named. A PipeWire desktop
        // answers as a PulseAudio server too (pipewire-pulse), and where PipeWire runs only
        // for video beside PulseAudio or ALSA, a native stream opens, nothing links it to a
        // sink, and play is silent with no fall-back; SDL's own PipeWire driver is behind.
        if (!sdlDriver || !*sdlDriver) outputs.push_back(makePulseOutput());
        outputs.push_back(makeSdlOutput());
    }
    return std::make_unique<FallbackOutput>(
        std::move(outputs),
        "MELLORIN_AUDIO_OUTPUT=" + std::string(name) + " names no sound output: it may be pulse, pipewire or sdl");
}

}  // namespace engine
