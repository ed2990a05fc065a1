#pragma once
// The real-time render path: the output's callback copies frames out of the ring. It takes no
// lock, allocates nothing and never waits: frames the decode thread has not written yet are
// played as silence. Outputs that pull faster than real time go through OfflineRenderer, which
// waits for the frames and then renders them here.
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
    void prepare(AudioFormat output);

    // The ring's consumer: a device's callback, which frames not made yet pad with silence.
    void renderFrames(float* out, std::size_t frames) noexcept override;
    // The ring's consumer: a server stream's write, which takes only frames made. Frames
    // asked for and not made count as unfilled only on renderFrames: a stream asks for more
    // than it lacks, and its server tells of underruns itself.
    std::size_t renderMade(float* out, std::size_t most) noexcept override;

    // Whether a call for frames would take nothing (paused, the fade done): there is nothing
    // to wait for. The output's thread.
    bool takesNothing() const;

private:
    // Copies what is made into out, fading as the play state asks; pad fills the rest of
    // frames with silence. Returns the frames copied.
    std::size_t render(float* out, std::size_t frames, bool pad) noexcept;

    Pipeline& pipeline_;
    std::size_t channels_ = 0;
    std::size_t fadeFrames_ = 1;
    std::size_t level_ = 0;  // 0 (silent) to fadeFrames_ (full)
    std::uint64_t generation_ = 0;
};

}  // namespace engine
