#pragma once
// The render path of an output with no clock of its own (the manual output: tests, offline
// renders). Such an output pulls as fast as it is asked, so each pull first waits until the
// ring holds the frames asked for and a fade's worth beyond them (what a fade out takes if
// play stops or moves right after), or the generation has ended, and then takes them through
// the real-time renderer; offline renders are therefore exact. After each pull it wakes the
// decode thread, which may be waiting for room.
//
// Its timing stays here: the decode thread and the real-time renderer know nothing of it.

#include <cstddef>

#include "engine/output.h"
#include "pipeline.h"
#include "renderer.h"

namespace engine {

class OfflineRenderer final : public RenderCallback {
public:
    OfflineRenderer(Pipeline& pipeline, Renderer& renderer) : pipeline_(pipeline), renderer_(renderer) {}

    // The ring it wants. Pulls take frames as fast as they are made: a longer ring than real
    // time needs means fewer hand-offs between the decode thread and the puller.
    static constexpr int kRingMs = 2000;

    // Locks and waits; never on a real-time thread.
    void renderFrames(float* out, std::size_t frames) noexcept override;

private:
    // Without the lock: whether the renderer can fill frames without running dry, spinning a
    // moment for them before it says no.
    bool framesAtHand(std::size_t frames);
    // Blocks until the renderer can fill frames without running dry.
    void waitForFrames(std::size_t frames);
    // After a pull, so that a decode thread waiting for room goes on at once.
    void wakeDecoder();

    Pipeline& pipeline_;
    Renderer& renderer_;
};

}  // namespace engine
