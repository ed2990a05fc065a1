#include "renderer.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace engine {
namespace {
constexpr int kFadeMs = 5;
// A pull whose frames are a block or two away finds them in this time; sleeping and being
// woken would cost more.
constexpr auto kOfflineSpin = std::chrono::microseconds(100);
}  // namespace

void Renderer::prepare(AudioFormat output, bool offline)
{
    offline_ = offline;
    channels_ = static_cast<std::size_t>(output.channels);
    fadeFrames_ = std::max<std::size_t>(1, static_cast<std::size_t>(output.sampleRate) * kFadeMs / 1000);
    level_ = 0;
    generation_ = pipeline_.readyGeneration.load(std::memory_order_acquire);
    pipeline_.offline.store(offline, std::memory_order_relaxed);
}

void Renderer::renderFrames(float* out, std::size_t frames) noexcept
{
    if (offline_)
        renderOffline(out, frames);
    else
        renderRealtime(out, frames);
}

void Renderer::renderRealtime(float* out, std::size_t frames) noexcept
{
    Pipeline& p = pipeline_;
    float* const end = out + frames * channels_;
    const bool playing = p.playing.load(std::memory_order_acquire);
    const std::uint64_t requested = p.requestedGeneration.load(std::memory_order_acquire);
    const std::uint64_t ready = p.readyGeneration.load(std::memory_order_acquire);
    if (ready != requested) {
        // The old sound is cut at once; paused, there is nothing left to fade.
        if (!playing) level_ = 0;
        std::fill(out, end, 0.0f);
        return;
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
    if (!playing || level_ < fadeFrames_) {
        for (std::size_t i = 0; i < got; ++i) {
            level_ = playing ? std::min(level_ + 1, fadeFrames_) : level_ - 1;
            const float gain = static_cast<float>(level_) / static_cast<float>(fadeFrames_);
            for (std::size_t c = 0; c < channels_; ++c) out[i * channels_ + c] *= gain;
        }
    }
    std::fill(out + got * channels_, end, 0.0f);
}

void Renderer::renderOffline(float* out, std::size_t frames) noexcept
{
    // Pull in parts well within what the decode thread reads ahead (half the ring), whatever
    // the caller asks for.
    const std::size_t part = std::max<std::size_t>(1, pipeline_.ring.capacity() / 4);
    while (frames > 0) {
        const std::size_t n = std::min(frames, part);
        if (!framesAtHand(n)) waitForFrames(n);
        renderRealtime(out, n);
        wakeDecoder();
        out += n * channels_;
        frames -= n;
    }
}

bool Renderer::framesAtHand(std::size_t frames)
{
    Pipeline& p = pipeline_;
    const auto until = std::chrono::steady_clock::now() + kOfflineSpin;
    do {
        if (!p.playing.load(std::memory_order_acquire) && level_ == 0) return true;  // takes nothing
        if (p.readyGeneration.load(std::memory_order_acquire) == p.requestedGeneration.load(std::memory_order_acquire)) {
            p.ring.skipStale();
            if (p.ring.readable() >= frames) return true;
        }
        std::this_thread::yield();  // the decode thread may share this core
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

void Renderer::wakeDecoder()
{
    // The decode thread looks at the room under the lock and sleeps in the same step: taking
    // the lock once after the frames are taken means it either sees the room or hears this.
    { std::lock_guard lock(pipeline_.mutex); }
    pipeline_.decoderWake.notify_one();
}

void Renderer::waitForFrames(std::size_t frames)
{
    Pipeline& p = pipeline_;
    std::unique_lock lock(p.mutex);
    p.framesReady.wait(lock, [&] {
        if (!p.playing.load(std::memory_order_acquire) && level_ == 0) return true;  // takes nothing
        const std::uint64_t requested = p.requestedGeneration.load(std::memory_order_acquire);
        if (p.readyGeneration.load(std::memory_order_acquire) != requested) return false;
        p.ring.skipStale();  // frees the room the decode thread may be waiting for
        p.decoderWake.notify_one();
        return p.ring.readable() >= frames || p.timeline.endFrame.has_value();
    });
}

}  // namespace engine
