#include "format_converter.h"

#include "output/sdl_library.h"

#include <algorithm>
#include <string>

namespace engine {
namespace {
constexpr std::size_t kInputBlockFrames = 1024;
// SDL takes the channel count as a byte (1024 would wrap to 0, which SDL 2.26 divides by), and
// its resampler's sizes overflow for rates of a few MHz. Below a kilohertz, the 512 frames SDL
// stages before it converts anything become minutes of sound at the device's rate: hundreds of
// megabytes at 1 Hz. No sound file in use comes near any of these.
constexpr int kMaxChannels = 255;
constexpr int kMinSampleRate = 1000;
constexpr int kMaxSampleRate = 1'000'000;

bool sdlTakes(AudioFormat format)
{
    return format.channels >= 1 && format.channels <= kMaxChannels && format.sampleRate >= kMinSampleRate &&
           format.sampleRate <= kMaxSampleRate;
}
}  // namespace

Result<std::unique_ptr<FormatConverter>> FormatConverter::make(AudioFormat from, AudioFormat to)
{
    SDL_AudioStream* stream = nullptr;
    const SdlFunctions* sdl = nullptr;
    if (!(from == to)) {
        std::string why = "its rate or channel count is beyond what sound devices take";
        const Result<const SdlFunctions*> loaded = engine::sdl();
        if (!loaded) {
            why = loaded.error().description;
        } else if (sdlTakes(from) && sdlTakes(to)) {
            sdl = *loaded;
            stream = sdl->SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(from.channels), from.sampleRate,
                                             AUDIO_F32SYS, static_cast<Uint8>(to.channels), to.sampleRate);
            if (!stream) why = sdl->SDL_GetError();
        }
        if (!stream)
            return Error::withDetail(automation::err::InvalidFileFormat,
                                     "the sound (" + std::to_string(from.sampleRate) + " Hz, " +
                                         std::to_string(from.channels) +
                                         " channels) cannot be converted for the sound device: " + why);
    }
    return std::unique_ptr<FormatConverter>(new FormatConverter(from, to, sdl, stream));
}

FormatConverter::FormatConverter(AudioFormat from, AudioFormat to, const SdlFunctions* sdl, SDL_AudioStream* stream)
    : from_(from), to_(to), sdl_(sdl), stream_(stream)
{
    // One frame held back from the previous read, then a block.
    if (stream_) input_.resize((1 + kInputBlockFrames) * static_cast<std::size_t>(from_.channels));
}

FormatConverter::~FormatConverter()
{
    if (stream_) sdl_->SDL_FreeAudioStream(stream_);
}

void FormatConverter::reset()
{
    sourceEnded_ = false;
    holding_ = false;
    if (stream_) sdl_->SDL_AudioStreamClear(stream_);
}

std::size_t FormatConverter::produce(Source& source, float* out, std::size_t frames)
{
    if (!stream_) return source.read(out, frames);

    const int frameBytes = to_.channels * static_cast<int>(sizeof(float));
    const int wanted = static_cast<int>(frames) * frameBytes;
    // After a flush SDL hands out the stream's tail only through Get; Available lags behind.
    while (!sourceEnded_ && sdl_->SDL_AudioStreamAvailable(stream_) < wanted) {
        if (!putBlock(source)) {
            sourceEnded_ = true;
            sdl_->SDL_AudioStreamFlush(stream_);
        }
    }
    const int got = sdl_->SDL_AudioStreamGet(stream_, out, wanted);
    // A failed get ends the stream like a decoding failure: at the last good frame.
    return got > 0 ? static_cast<std::size_t>(got / frameBytes) : 0;
}

// SDL 2's flush emits the resampler's last frames only if its staging buffer holds input, and
// a put of a block skips the staging buffer. Holding one frame back until the source ends
// makes the last put a single frame, which SDL stages, so the flush sends the whole tail.
bool FormatConverter::putBlock(Source& source)
{
    const std::size_t channels = static_cast<std::size_t>(from_.channels);
    const std::size_t read = source.read(input_.data() + channels, kInputBlockFrames);
    const float* first = holding_ ? input_.data() : input_.data() + channels;
    const std::size_t count = read + (holding_ ? 1 : 0) - (read > 0 ? 1 : 0);
    const int bytes = static_cast<int>(count * channels * sizeof(float));
    if (count > 0 && sdl_->SDL_AudioStreamPut(stream_, first, bytes) != 0) return false;
    if (read == 0) return false;
    std::copy_n(input_.data() + read * channels, channels, input_.data());
    holding_ = true;
    return true;
}

}  // namespace engine
