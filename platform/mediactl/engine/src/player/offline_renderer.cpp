#include "offline_renderer.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace engine {
namespace {
// A pull whose frames are a block or two away finds them in this time; sleeping and being
// woken would cost more.
constexpr auto kOfflineSpin = std::chrono::microseconds(100);
}  // namespace

void OfflineRenderer::renderFrames(float* out, std::size_t frames) noexcept
{
    // Pull in parts well within what the decode thread reads ahead (half the ring), whatever
    // the caller asks for.
    const std::size_t part = std::max<std::size_t>(1, pipeline_.ring.capacity() / 4);
    const auto channels = static_cast<std::size_t>(pipeline_.ring.channels());
    while (frames > 0) {
        std::size_t n = std::min(frames, part);
        // A fade out of the sound that was playing comes first, from frames the ring holds;
        // the frames that follow it are waited for once it is done.
        if (const std::size_t fading = renderer_.fadeOutFrames(); fading > 0)
            n = std::min(n, fading);
        else if (!framesAtHand(n))
            waitForFrames(n);
        renderer_.renderFrames(out, n);
        wakeDecoder();
        out += n * channels;
        frames -= n;
    }
}

bool OfflineRenderer::framesAtHand(std::size_t frames)
{
    Pipeline& p = pipeline_;
    const auto until = std::chrono::steady_clock::now() + kOfflineSpin;
    do {
        if (renderer_.takesNothing()) return true;
        if (p.readyGeneration.load(std::memory_order_acquire) ==
            p.requestedGeneration.load(std::memory_order_acquire)) {
            p.ring.skipStale();
            if (p.ring.readable() >= frames + renderer_.fadeFrames()) return true;
        }
        std::this_thread::yield();  // the decode thread may share this core
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

void OfflineRenderer::wakeDecoder()
{
    // The decode thread looks at the room under the lock and sleeps in the same step: taking
    // the lock once after the frames are taken means it either sees the room or hears this.
    {
        std::lock_guard lock(pipeline_.mutex);
    }
    pipeline_.decoderWake.notify_one();
}

void OfflineRenderer::waitForFrames(std::size_t frames)
{
    Pipeline& p = pipeline_;
    std::unique_lock lock(p.mutex);
    p.framesReady.wait(lock, [&] {
        if (renderer_.takesNothing()) return true;
        const std::uint64_t requested = p.requestedGeneration.load(std::memory_order_acquire);
        if (p.readyGeneration.load(std::memory_order_acquire) != requested) return false;
        p.ring.skipStale();  // frees the room the decode thread may be waiting for
        p.decoderWake.notify_one();
        return p.ring.readable() >= frames + renderer_.fadeFrames() || p.timeline.endFrame.has_value();
    });
}

}  // namespace engine
