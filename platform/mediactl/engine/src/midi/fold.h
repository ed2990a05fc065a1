#pragma once
// Events that cannot be heard, found where the song is built, so that the decode thread's work
// per block stays bounded however a file is written. Pure computation, any thread.
//
// An instant is what the synthesizer takes in at once: every event the sequencer sends before
// it computes one block (see sequencer.h). Within an instant nothing sounds between two
// events, and what goes is only what cannot change what is heard:
//   - every note-on is heard, even one that a note-off of its key ends in the same instant:
//     FluidSynth sounds it for its minimum note length (synth.min-note-length, 10 ms), and a
//     note struck again sounds twice, the first for that length. Only note-ons beyond what the
//     synthesizer can voice at once (kMaxNotesAtOnce, at least a voice each) go, the earliest
//     first: FluidSynth, out of voices, takes theirs for the later ones. (It chooses by priority,
//     so in such a storm it may keep some others than these.)
//   - a note-off that a later note-off of its key and channel follows with no note-on of that
//     key, no pedal or other controller whose order matters (below) on the channel and no
//     system exclusive message between (the later one ends the same voices);
//   - a controller, pitch bend, channel or key pressure that a later one of the same kind and
//     channel (and key, or controller) overrides: the synthesizer applies each to the voices
//     already sounding, so only the last is heard. Controllers whose order matters to other
//     events (bank select, RPN and NRPN with data entry, the pedals, portamento, legato, the
//     channel mode messages) are all kept.
// Program changes and system exclusive messages are always kept.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace engine::midi {

// FluidSynth computes sound in blocks of this many frames (FLUID_BUFSIZE, fixed when it is
// built); the sequencer's blocks are the synthesizer's.
inline constexpr int kSynthBlockFrames = 64;

// FluidSynth's default polyphony (synth.polyphony), which the synthesizer keeps.
inline constexpr std::size_t kMaxNotesAtOnce = 256;

// The state a channel message sets that a later one of its slot replaces outright: one slot per
// channel and kind (and key or controller). Nothing for notes, program changes, controllers
// whose order matters, and anything else.
std::optional<std::size_t> stateSlot(std::uint8_t status, std::uint8_t data1);
inline constexpr std::size_t kStateSlots = 16 * (128 + 128 + 2);

bool isNoteOn(std::uint8_t status, std::uint8_t data2);
bool isNoteOff(std::uint8_t status, std::uint8_t data2);

// Folds instants, keeping what it learns between calls in tables it allocates once.
class InstantFolder {
public:
    InstantFolder();

    // Drops from events[from, end) (one instant, in the order the synthesizer takes them) what
    // cannot be heard; the events before from are left alone. Event has status, data1, data2.
    template <typename Event>
    void fold(std::vector<Event>& events, std::size_t from)
    {
        if (events.size() - from < 2) return;
        ++instant_;
        std::size_t notesOn = 0;
        // Backwards, so that each event knows whether a later one of its kind follows.
        keep_.assign(events.size() - from, true);
        for (std::size_t i = events.size(); i-- > from;) {
            const Event& e = events[i];
            keep_[i - from] = keeps(e.status, e.data1, e.data2, notesOn);
        }
        std::size_t out = from;
        for (std::size_t i = from; i < events.size(); ++i)
            if (keep_[i - from]) events[out++] = events[i];
        events.resize(out);
    }

private:
    // One event, seen after every later event of its instant.
    bool keeps(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::size_t& notesOn);
    // Whether table[slot] was marked in this instant; marks it.
    bool seenBefore(std::vector<std::uint32_t>& table, std::size_t slot);
    // Events that note-offs of a channel must keep their order against; counted, never reset.
    std::uint64_t barriers(std::size_t channel) const { return channelBarriers_[channel] + sysexes_; }

    // What follows a note event of a key within its instant, among the events kept.
    struct NextNote {
        std::uint32_t instant = 0;   // the instant it was seen in; another means none follows
        bool off = false;            // it is a note-off...
        std::uint64_t barriers = 0;  // ...and this many barriers of its channel were seen after it
    };

    std::uint32_t instant_ = 0;
    std::vector<NextNote> nextNote_;  // per channel and key
    std::vector<std::uint64_t> channelBarriers_;
    std::uint64_t sysexes_ = 0;
    std::vector<std::uint32_t> laterState_;  // per state slot
    std::vector<bool> keep_;
};

}  // namespace engine::midi
