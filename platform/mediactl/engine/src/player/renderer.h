#pragma once
// The output's render callback: copies frames out of the ring.
//
// On a real-time output (renderRealtime) it takes no lock, allocates nothing and never waits:
// frames the decode thread has not written yet are played as silence. On an offline output
// (renderOffline, chosen when the output opens) each pull first waits until the ring holds
// the frames asked for or the generation has ended, so offline renders are exact; frames
// already in the ring are taken without the lock.
//
// Pause fades out over a few milliseconds and then takes nothing; a resume after a pause
// fades in. A start from stop plays the first frame at full level. The fade state belongs to
// the output's thread alone.

#include <cstddef>
#include <cstdint>

#include "engine/output.h"
#include "pipeline.h"

namespace engine {

class Renderer final : public RenderCallback {
public:
    explicit Renderer(Pipeline& pipeline) : pipeline_(pipeline) {}

    // UI thread, after the ring is allocated and before the output starts.
    void prepare(AudioFormat output, bool offline);

    void renderFrames(float* out, std::size_t frames) noexcept override;

private:
    void renderRealtime(float* out, std::size_t frames) noexcept;
    void renderOffline(float* out, std::size_t frames) noexcept;
    // Offline only, without the lock: whether renderRealtime can fill frames without running
    // dry, spinning a moment for them before it says no.
    bool framesAtHand(std::size_t frames);
    // Offline only: blocks until renderRealtime can fill frames without running dry.
    void waitForFrames(std::size_t frames);
    // Offline only: after a pull, so that a decode thread waiting for room goes on at once.
    void wakeDecoder();

    Pipeline& pipeline_;
    bool offline_ = false;
    std::size_t channels_ = 0;
    std::size_t fadeFrames_ = 1;
    std::size_t level_ = 0;  // 0 (silent) to fadeFrames_ (full)
    std::uint64_t generation_ = 0;
};

}  // namespace engine
