#include "renderer.h"

#include <algorithm>

namespace engine {
namespace {
constexpr int kFadeMs = 5;
}  // namespace

void Renderer::prepare(AudioFormat output)
{
    channels_ = static_cast<std::size_t>(output.channels);
    fadeFrames_ = std::max<std::size_t>(1, static_cast<std::size_t>(output.sampleRate) * kFadeMs / 1000);
    level_ = 0;
    generation_ = pipeline_.readyGeneration.load(std::memory_order_acquire);
}

bool Renderer::takesNothing() const { return !pipeline_.playing.load(std::memory_order_acquire) && level_ == 0; }

void Renderer::renderFrames(float* out, std::size_t frames) noexcept { render(out, frames, true); }

std::size_t Renderer::renderMade(float* out, std::size_t most) noexcept { return render(out, most, false); }

std::size_t Renderer::render(float* out, std::size_t frames, bool pad) noexcept
{
    Pipeline& p = pipeline_;
    float* const end = out + frames * channels_;
    const bool playing = p.playing.load(std::memory_order_acquire);
    const std::uint64_t requested = p.requestedGeneration.load(std::memory_order_acquire);
    const std::uint64_t ready = p.readyGeneration.load(std::memory_order_acquire);
    if (ready != requested) {
        // The old sound is cut at once; paused, there is nothing left to fade.
        if (!playing) level_ = 0;
        if (pad) std::fill(out, end, 0.0f);
        return 0;
    }
    p.ring.skipStale();
    if (ready != generation_) {
        generation_ = ready;
        if (!playing) level_ = 0;
    }
    if (playing && level_ == 0 && !p.fadeIn.load(std::memory_order_relaxed)) level_ = fadeFrames_;

    // Fading out takes only the frames the fade needs; a pause then takes nothing.
    const std::size_t wanted = playing ? frames : std::min(frames, level_);
    const std::size_t got = p.ring.read(out, wanted);
    if (pad && playing && got < wanted && p.ring.taken() < p.endIndex.load(std::memory_order_acquire))
        p.unfilledFrames.store(p.unfilledFrames.load(std::memory_order_relaxed) + (wanted - got),
                               std::memory_order_relaxed);
    if (!playing || level_ < fadeFrames_) {
        for (std::size_t i = 0; i < got; ++i) {
            level_ = playing ? std::min(level_ + 1, fadeFrames_) : level_ - 1;
            const float gain = static_cast<float>(level_) / static_cast<float>(fadeFrames_);
            for (std::size_t c = 0; c < channels_; ++c) out[i * channels_ + c] *= gain;
        }
    }
    if (pad) std::fill(out + got * channels_, end, 0.0f);
    return got;
}

}  // namespace engine
