#pragma once
// An offline render of a song on several synthesizers at once: its channels in groups
// (channel_groups.h), each group played by a Sequencer of its own on a synthesizer of its own,
// the groups rendered side by side by a WorkTeam in long steps and summed in group order.
//
// The frames depend on the song and the SoundFont alone, not on the threads: each group
// renders the same frames whichever thread renders it, and the sum is always taken in one
// order, so one thread rendering the groups one after another writes the same file as four.
// They are not quite those of one synthesizer playing every channel: each group's reverb and
// chorus hear only its own channels (both are linear, so their sum is one synthesizer's up to
// rounding), and each group has a synthesizer's polyphony.
//
// Seeking seeks every group (sequencer.h says what a seek renders).
//
// Threads: one thread calls it at a time (the decode thread), and waits while the team
// renders; a synthesizer is touched by one thread of the team at a time then. Group 0 plays on
// the context's shared synthesizer (synth.h), which its sequencer claims as any source's does;
// the others on synthesizers of their own, loaded from the same SoundFont when the render is
// made (FluidSynth's sample cache keeps one copy of the samples in the process).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "channel_groups.h"
#include "engine/result.h"
#include "sequencer.h"
#include "song.h"
#include "synth.h"
#include "work_team.h"

namespace engine::midi {

class GroupRender {
public:
    // groups.count groups rendered by threads threads (the caller among them), at least 1. Loads
    // the SoundFont shared has loaded once for each group but the first, the loads shared out
    // among the threads. An error as MidiSynth::load's when one fails (the file gone since).
    static Result<std::unique_ptr<GroupRender>> make(const Song& song, const ChannelGroups& groups, MidiSynth& shared,
                                                     int threads);
    ~GroupRender();
    GroupRender(const GroupRender&) = delete;
    GroupRender& operator=(const GroupRender&) = delete;

    // As Sequencer's.
    std::size_t render(float* out, std::size_t frames);
    std::int64_t seek(std::int64_t frame);

    // The threads a render of groups takes on this machine: one a group, no more than the cores
    // this process may run on.
    static int threadsFor(const ChannelGroups& groups);

private:
    struct Group;
    explicit GroupRender(int threads);
    // Renders the next step of every group into mix_; false at the end of the song.
    bool renderStep();

    WorkTeam team_;
    const FluidSynthFunctions* fluid_ = nullptr;
    std::vector<std::unique_ptr<Group>> groups_;
    std::vector<float> mix_;  // the groups' last step summed, stereo interleaved
    std::size_t mixRead_ = 0;  // frames of it already handed out
    std::size_t mixFill_ = 0;  // frames in it
};

}  // namespace engine::midi
