#pragma once
// An offline render of a song on several synthesizers at once: its notes in groups
// (note_groups.h), each group played by a Sequencer of its own on a synthesizer of its own,
// the groups rendered side by side in steps and summed in group order.
//
// The frames depend on the song and the SoundFont alone, not on the threads: each group
// renders the same steps whichever thread renders them, and the sum is always taken in one
// order, so one thread rendering the groups one after another writes the same file as four.
// They are not quite those of one synthesizer playing every note (note_groups.h says where
// they differ): each group's reverb and chorus hear only its own notes (both are linear, so
// their sum is one synthesizer's up to rounding).
//
// Seeking seeks every group (sequencer.h says what a seek renders).
//
// Threads: one thread calls it at a time (the decode thread). The render's own threads render
// the groups up to kStepsAhead steps ahead of what the caller has taken, each group as soon
// as a thread is free, the group furthest behind first, so that a group with more to do for a
// while holds up no other; the caller renders too while it waits for a step. A synthesizer is
// touched by one thread at a time, under the render's lock from one step to the next. Every
// group has a synthesizer of its own, loaded from the SoundFont the context's synthesizer
// loaded (FluidSynth's sample cache keeps one copy of its samples in the process), so that
// what a render makes does not depend on what that synthesizer played before (FluidSynth's
// voices keep traces of it), and the render leaves it alone.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/result.h"
#include "fluidsynth_library.h"
#include "note_groups.h"
#include "song.h"

namespace engine::midi {

class GroupRender {
public:
    // Frames a group renders at once (370 ms at 44.1 kHz), and how many of those it may
    // render ahead of the caller: 3 s, over which the groups' work evens out.
    static constexpr std::size_t kStepFrames = 16384;
    static constexpr std::size_t kStepsAhead = 8;

    // groups.count groups rendered by threads threads (the caller among them), at least 1, each
    // on a synthesizer of its own that loads soundFont, the loads shared out among the threads.
    // An error as MidiSynth::load's when one fails (the file gone since it was found).
    static Result<std::unique_ptr<GroupRender>> make(const Song& song, const NoteGroups& groups,
                                                     const std::filesystem::path& soundFont, int threads);
    ~GroupRender();  // once the steps under way are rendered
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
    explicit GroupRender(const FluidSynthFunctions& fluid);
    // Under the lock: the group whose next step may be rendered now, the one furthest behind;
    // null when none may.
    Group* nextStep();
    // Renders the group's next step with the lock let go meanwhile.
    void renderStep(std::unique_lock<std::mutex>& lock, Group& group);
    void serve();  // the render's own threads
    // Waits for the step the caller takes next (rendering meanwhile) and sums it into mix_;
    // false at the end of the song.
    bool mixStep();

    const FluidSynthFunctions& fluid_;
    std::vector<std::unique_ptr<Group>> groups_;
    std::vector<float> mix_;   // the step taken last, summed, stereo interleaved
    std::size_t mixRead_ = 0;  // frames of it already handed out
    std::size_t mixFill_ = 0;  // frames in it

    std::mutex mutex_;                  // guards what follows and each group's steps
    std::condition_variable stepFree_;  // a step may be rendered: one was taken, a seek ended, quit
    std::condition_variable stepDone_;  // a step was rendered
    std::uint64_t taken_ = 0;           // steps the caller has taken since the last seek
    bool held_ = true;                  // no step may start: until the first read, and in a seek
    int rendering_ = 0;                 // steps under way
    bool quit_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace engine::midi
