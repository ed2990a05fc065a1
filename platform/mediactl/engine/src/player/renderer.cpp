#include "renderer.h"

#include <algorithm>

namespace engine {

void Renderer::prepare(AudioFormat output)
{
    fade_.prepare(output.sampleRate);
    channels_ = static_cast<std::size_t>(output.channels);
    level_ = 0;
    // A device opened again: the ring may hold frames from before, and the first call takes
    // the generation asked for then, past every stale frame.
    generation_ = 0;
    knownEnd_ = 0;
    volumeFrom_ = volumeTo_ = pipeline_.volume.load(std::memory_order_relaxed);
    volumeStep_ = fade_.frames();
}

bool Renderer::takesNothing() const { return !pipeline_.playing.load(std::memory_order_acquire) && level_ == 0; }

std::size_t Renderer::fadeOutFrames() const
{
    const Pipeline& p = pipeline_;
    const bool leaving = !p.playing.load(std::memory_order_acquire) ||
                         generation_ != p.requestedGeneration.load(std::memory_order_acquire);
    if (!leaving || level_ == 0) return 0;
    const std::uint64_t taken = p.ring.taken();
    return std::min<std::size_t>(level_, knownEnd_ > taken ? static_cast<std::size_t>(knownEnd_ - taken) : 0);
}

void Renderer::noteKnownFrames()
{
    // Written before the generation is read: while the decode thread has not published
    // another, every frame written so far is this one's (it publishes a generation before it
    // writes the first frame of it).
    const std::uint64_t written = pipeline_.ring.written();
    if (pipeline_.readyGeneration.load(std::memory_order_acquire) == generation_) knownEnd_ = written;
}

void Renderer::renderFrames(float* out, std::size_t frames) noexcept { render(out, frames, true); }

std::size_t Renderer::renderMade(float* out, std::size_t most) noexcept
{
    // A server stream drops what it holds before a new generation starts (Output::discard):
    // the frames that follow the old sound's in the ring come after what it dropped, never
    // after what was heard, so they are not faded out; the new sound fades in.
    if (generation_ != pipeline_.requestedGeneration.load(std::memory_order_acquire)) level_ = 0;
    return render(out, most, false);
}

std::size_t Renderer::render(float* out, std::size_t frames, bool pad) noexcept
{
    Pipeline& p = pipeline_;
    const bool playing = p.playing.load(std::memory_order_acquire);
    const std::uint64_t requested = p.requestedGeneration.load(std::memory_order_acquire);
    noteKnownFrames();

    std::size_t done = 0;
    if (level_ > 0 && (!playing || generation_ != requested)) done = fadeOut(out, frames);
    if (level_ == 0 && generation_ != requested && p.readyGeneration.load(std::memory_order_acquire) == requested) {
        p.ring.skipStale();
        generation_ = requested;
        noteKnownFrames();
    }
    if (playing && generation_ == requested) done += play(out + done * channels_, frames - done, pad);
    if (pad) std::fill(out + done * channels_, out + frames * channels_, 0.0f);
    applyVolume(out, done);
    noteKnownFrames();  // what an offline pull waited for is known before the next call
    return done;
}

std::size_t Renderer::fadeOut(float* out, std::size_t frames)
{
    const std::uint64_t taken = pipeline_.ring.taken();
    const std::size_t known = knownEnd_ > taken ? static_cast<std::size_t>(knownEnd_ - taken) : 0;
    const std::size_t got = pipeline_.ring.read(out, std::min({frames, level_, known}));
    for (std::size_t i = 0; i < got; ++i) {
        const float gain = fade_.at(--level_);
        for (std::size_t c = 0; c < channels_; ++c) out[i * channels_ + c] *= gain;
    }
    // The generation's frames ran out before the fade did: it can go no further.
    if (got < frames) level_ = 0;
    return got;
}

std::size_t Renderer::play(float* out, std::size_t frames, bool countUnfilled)
{
    Pipeline& p = pipeline_;
    const std::size_t got = p.ring.read(out, frames);
    if (countUnfilled && got < frames && p.ring.taken() < p.endIndex.load(std::memory_order_acquire))
        p.unfilledFrames.store(p.unfilledFrames.load(std::memory_order_relaxed) + (frames - got),
                               std::memory_order_relaxed);
    for (std::size_t i = 0; i < got && level_ < fade_.frames(); ++i) {
        const float gain = fade_.at(++level_);
        for (std::size_t c = 0; c < channels_; ++c) out[i * channels_ + c] *= gain;
    }
    return got;
}

void Renderer::applyVolume(float* out, std::size_t frames)
{
    const float wanted = pipeline_.volume.load(std::memory_order_relaxed);
    if (wanted != volumeTo_) {
        // From where the ramp is now, so that a change during a ramp has no corner either.
        volumeFrom_ = volumeFrom_ + (volumeTo_ - volumeFrom_) * fade_.at(volumeStep_);
        volumeTo_ = wanted;
        volumeStep_ = 0;
    }
    std::size_t i = 0;
    for (; i < frames && volumeStep_ < fade_.frames(); ++i) {
        const float gain = volumeFrom_ + (volumeTo_ - volumeFrom_) * fade_.at(++volumeStep_);
        for (std::size_t c = 0; c < channels_; ++c) out[i * channels_ + c] *= gain;
    }
    if (volumeTo_ == 1.0f) return;
    for (float* s = out + i * channels_; s < out + frames * channels_; ++s) *s *= volumeTo_;
}

}  // namespace engine
