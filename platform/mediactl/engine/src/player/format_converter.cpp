#include "format_converter.h"

#include <SDL.h>

#include <algorithm>

namespace engine {
namespace {
constexpr std::size_t kInputBlockFrames = 1024;
}

std::unique_ptr<FormatConverter> FormatConverter::make(AudioFormat from, AudioFormat to, std::string& error)
{
    SDL_AudioStream* stream = nullptr;
    if (!(from == to)) {
        stream = SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(from.channels), from.sampleRate, AUDIO_F32SYS,
                                    static_cast<Uint8>(to.channels), to.sampleRate);
        if (!stream) {
            error = "the sound (" + std::to_string(from.sampleRate) + " Hz, " + std::to_string(from.channels) +
                    " channels) cannot be converted for the sound device: " + SDL_GetError();
            return nullptr;
        }
    }
    return std::unique_ptr<FormatConverter>(new FormatConverter(from, to, stream));
}

FormatConverter::FormatConverter(AudioFormat from, AudioFormat to, SDL_AudioStream* stream)
    : from_(from), to_(to), stream_(stream)
{
    if (stream_) input_.resize(kInputBlockFrames * static_cast<std::size_t>(from_.channels));
}

FormatConverter::~FormatConverter()
{
    if (stream_) SDL_FreeAudioStream(stream_);
}

void FormatConverter::reset()
{
    sourceEnded_ = false;
    if (stream_) SDL_AudioStreamClear(stream_);
}

std::size_t FormatConverter::produce(Source& source, float* out, std::size_t frames)
{
    if (!stream_) return source.read(out, frames);

    const int frameBytes = to_.channels * static_cast<int>(sizeof(float));
    const int wanted = static_cast<int>(frames) * frameBytes;
    for (;;) {
        const int available = SDL_AudioStreamAvailable(stream_);
        if (available >= wanted || (sourceEnded_ && available > 0)) {
            const int got = SDL_AudioStreamGet(stream_, out, std::min(wanted, available - available % frameBytes));
            // A failed get ends the stream like a decoding failure: at the last good frame.
            if (got <= 0) {
                sourceEnded_ = true;
                SDL_AudioStreamClear(stream_);
                return 0;
            }
            return static_cast<std::size_t>(got / frameBytes);
        }
        if (sourceEnded_) return 0;
        const std::size_t read = source.read(input_.data(), kInputBlockFrames);
        const bool put = read > 0 && SDL_AudioStreamPut(stream_, input_.data(),
                                                         static_cast<int>(read) * from_.channels *
                                                             static_cast<int>(sizeof(float))) == 0;
        if (!put) {
            sourceEnded_ = true;
            SDL_AudioStreamFlush(stream_);
        }
    }
}

}  // namespace engine
