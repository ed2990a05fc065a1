#pragma once
// The real-time render path: the output's callback copies frames out of the ring. It takes no
// lock, allocates nothing and never waits: frames the decode thread has not written yet are
// played as silence. Outputs that pull faster than real time go through OfflineRenderer, which
// waits for the frames and then renders them here.
//
// Every change of what is heard goes along the one fade (fade_shape.h): play fades in, from
// the start as after a pause; a pause or a stop fades out and then takes nothing; a seek, a
// stop or another file (a new generation) fades the sound playing out over the frames that
// follow in it and then fades the new one in. The frames of a fade out must be the old
// generation's: the renderer knows those written before the decode thread published another
// generation, and plays no further into the ring than that; where it knows too few (an
// underrun, the end of the sound) the fade stops where they end.
//
// The volume is a gain on every frame; a new value is taken at the next call and reached
// along the fade's shape. The fade and the volume's ramp belong to the output's thread alone.

#include <cstddef>
#include <cstdint>

#include "engine/output.h"
#include "fade_shape.h"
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

    // The output's thread. Whether a call for frames would take nothing (paused or stopped,
    // the fade done): there is nothing to wait for.
    bool takesNothing() const;
    // The output's thread. The frames a call takes first to fade out the sound it was
    // playing: frames the ring holds already, so there is nothing to wait for either. 0 when
    // no fade out is under way.
    std::size_t fadeOutFrames() const;
    // Frames of one fade at the output's rate.
    std::size_t fadeFrames() const { return fade_.frames(); }

private:
    // Fades, plays and applies the volume into out; pad fills the rest of frames with
    // silence and counts the frames missing before the end as unfilled. Returns the frames
    // of sound written.
    std::size_t render(float* out, std::size_t frames, bool pad) noexcept;
    // Notes how far the ring holds frames of the generation playing (knownEnd_).
    void noteKnownFrames();
    // The fade out: up to frames of the generation playing, each quieter than the last.
    // Returns the frames written.
    std::size_t fadeOut(float* out, std::size_t frames);
    // Play of the current generation, fading in until it is at full level. Returns the
    // frames written; with countUnfilled, counts those missing before the end as unfilled.
    std::size_t play(float* out, std::size_t frames, bool countUnfilled);
    // Multiplies frames by the volume, ramping to a new one.
    void applyVolume(float* out, std::size_t frames);

    Pipeline& pipeline_;
    FadeShape fade_;
    std::size_t channels_ = 0;
    std::size_t level_ = 0;         // the fade's step: 0 (silent) to fade_.frames() (full)
    std::uint64_t generation_ = 0;  // the generation whose frames play; 0: none yet
    std::uint64_t knownEnd_ = 0;    // the ring index up to which frames are generation_'s
    // The volume's ramp: from one gain to another over the fade's steps.
    float volumeFrom_ = 1.0f;
    float volumeTo_ = 1.0f;
    std::size_t volumeStep_ = 1;  // fade_.frames() once the ramp is done
};

}  // namespace engine
