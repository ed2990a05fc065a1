#pragma once
// Turns a source's frames into the output's format (rate and channels) with SDL_AudioStream.
// When both formats are equal the frames pass through untouched, and SDL is not even loaded.
// Used by the decode thread only; SDL's audio stream needs no SDL_Init.

#include <cstddef>
#include <memory>
#include <vector>

#include "engine/result.h"
#include "engine/source.h"

struct _SDL_AudioStream;

namespace engine {

struct SdlFunctions;

class FormatConverter {
public:
    // Error 321 with the reason when SDL cannot convert between the two formats.
    static Result<std::unique_ptr<FormatConverter>> make(AudioFormat from, AudioFormat to);
    ~FormatConverter();
    FormatConverter(const FormatConverter&) = delete;
    FormatConverter& operator=(const FormatConverter&) = delete;

    // Reads from source and writes up to frames output frames to out; returns the count, 0 once
    // the source has ended and every converted frame is out. Never throws.
    std::size_t produce(Source& source, float* out, std::size_t frames);
    // Forgets frames held for conversion: the source has moved.
    void reset();
    AudioFormat output() const { return to_; }

private:
    FormatConverter(AudioFormat from, AudioFormat to, const SdlFunctions* sdl, _SDL_AudioStream* stream);
    // Reads a block from source into the stream; false once the source has ended.
    bool putBlock(Source& source);

    AudioFormat from_;
    AudioFormat to_;
    const SdlFunctions* sdl_;  // null when the formats are equal, as is stream_
    _SDL_AudioStream* stream_;
    std::vector<float> input_;
    bool holding_ = false;  // input_ starts with a frame not yet put
    bool sourceEnded_ = false;
};

}  // namespace engine
