#pragma once
// The one shape of every change of level the player makes: a pause and a resume, a start, a
// stop, a seek and a switch to another file (out of the old sound, then into the new), and a
// change of volume. A raised cosine over kMs: it leaves one level and reaches the other with
// no slope, so that the largest step between two samples of a tone while it fades stays below
// the tone's own (a straight ramp adds its slope to the tone's at the ends).

#include <cstddef>
#include <vector>

#include "engine/player.h"

namespace engine {

class FadeShape {
public:
    static constexpr int kMs = kFadeMs;
    static constexpr std::size_t framesAt(int sampleRate)
    {
        const int frames = sampleRate * kMs / 1000;
        return frames > 1 ? static_cast<std::size_t>(frames) : 1;
    }

    // Builds the table for the output's rate: on the UI thread, while the output's callback
    // is not called (it allocates).
    void prepare(int sampleRate);

    // Steps from one level to the other; step 0 is the level left, frames() the one reached.
    std::size_t frames() const { return frames_; }
    // The share of the way at step (0 to frames()): 0 at 0, rising to 1 at frames().
    float at(std::size_t step) const { return table_[step]; }

private:
    std::size_t frames_ = 1;
    std::vector<float> table_{0.0f, 1.0f};
};

}  // namespace engine
