#pragma once
// An offline render of a song on several synthesizers at once: its notes in groups
// (note_groups.h), each group played by a Sequencer of its own on a synthesizer of its own,
// the groups rendered side by side by a WorkTeam in long steps and summed in group order.
//
// The frames depend on the song and the SoundFont alone, not on the threads: each group
// renders the same frames whichever thread renders it, and the sum is always taken in one
// order, so one thread rendering the groups one after another writes the same file as four.
// They are not quite those of one synthesizer playing every note (note_groups.h says where
// they differ): each group's reverb and chorus hear only its own notes (both are linear, so
// their sum is one synthesizer's up to rounding).
//
// Seeking seeks every group (sequencer.h says what a seek renders).
//
// Threads: one thread calls it at a time (the decode thread), and waits while the team
// renders; a synthesizer is touched by one thread of the team at a time then. Every group has
// a synthesizer of its own, loaded from the SoundFont the context's synthesizer loaded
// (FluidSynth's sample cache keeps one copy of its samples in the process), so that what a
// render makes does not depend on what that synthesizer played before (FluidSynth's voices keep
// traces of it), and the render leaves it alone.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "note_groups.h"
#include "engine/result.h"
#include "sequencer.h"
#include "song.h"
#include "synth.h"
#include "work_team.h"

namespace engine::midi {

class GroupRender {
public:
    // groups.count groups rendered by threads threads (the caller among them), at least 1, each
    // on a synthesizer of its own that loads soundFont, the loads shared out among the threads.
    // An error as MidiSynth::load's when one fails (the file gone since it was found).
    static Result<std::unique_ptr<GroupRender>> make(const Song& song, const NoteGroups& groups,
                                                     const std::filesystem::path& soundFont, int threads);
    ~GroupRender();
    GroupRender(const GroupRender&) = delete;
    GroupRender& operator=(const GroupRender&) = delete;

    // As Sequencer's.
    std::size_t render(float* out, std::size_t frames);
    std::int64_t seek(std::int64_t frame);

    // The threads a render of groups takes on this machine: one a group, no more than the cores
    // this process may run on.
    static int threadsFor(const NoteGroups& groups);

private:
    struct Group;
    explicit GroupRender(const FluidSynthFunctions& fluid, int threads);
    // Renders the next step of every group into mix_; false at the end of the song.
    bool renderStep();

    WorkTeam team_;
    const FluidSynthFunctions& fluid_;
    std::vector<std::unique_ptr<Group>> groups_;
    std::vector<float> mix_;  // the groups' last step summed, stereo interleaved
    std::size_t mixRead_ = 0;  // frames of it already handed out
    std::size_t mixFill_ = 0;  // frames in it
};

}  // namespace engine::midi
