#include "fade_shape.h"

#include <cmath>
#include <numbers>

namespace engine {

void FadeShape::prepare(int sampleRate)
{
    frames_ = framesAt(sampleRate);
    table_.resize(frames_ + 1);
    for (std::size_t step = 0; step <= frames_; ++step)
        table_[step] = static_cast<float>(
            0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(step) / static_cast<double>(frames_)));
    table_[frames_] = 1.0f;  // exact, so that the end of a fade in plays the frames as they are
}

}  // namespace engine
