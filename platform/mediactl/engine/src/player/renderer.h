#pragma once
// The real-time render path: the output's callback copies frames out of the ring. It takes no
// lock, allocates nothing and never waits: frames the decode thread has not written yet are
// played as silence. Outputs that pull faster than real time go through OfflineRenderer, which
// waits for the frames and then renders them here.
//
// Pause fades out over a few milliseconds and then takes nothing; a resume after a pause
// fades in. A start from stop plays the first frame at full level. The fade state belongs to
// the output's thread alone.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/output.h"
#include "pipeline.h"

namespace engine {

class Renderer final : public RenderCallback {
public:
    explicit Renderer(Pipeline& pipeline) : pipeline_(pipeline) {}

    // The frames a fade takes at sampleRate: 5 ms, one frame at the least.
    static constexpr std::size_t fadeFrames(int sampleRate)
    {
        return std::max<std::size_t>(1, static_cast<std::size_t>(sampleRate) * 5 / 1000);
    }

    // UI thread, after the ring is allocated and before the output starts.
    void prepare(AudioFormat output);

    // The ring's consumer.
    void renderFrames(float* out, std::size_t frames) noexcept override;

    // Whether a call for frames would take nothing (paused, the fade done): there is nothing
    // to wait for. The output's thread.
    bool takesNothing() const;

private:
    Pipeline& pipeline_;
    std::size_t channels_ = 0;
    std::size_t fadeFrames_ = 1;
    std::size_t level_ = 0;  // 0 (silent) to fadeFrames_ (full)
    std::uint64_t generation_ = 0;
};

}  // namespace engine
