#pragma once
// A song's notes shared out among a few synthesizers for an offline render (group_render.h).
// Pure computation, any thread.
//
// The groups are decided by the song alone, never by the machine, so that a render is the same
// on every machine: their number, and which group plays each note. A group gets the note-on of
// each of its notes, and the note-off and key pressure that follow it for that key; every
// other message (controllers, programs, pitch bend, channel pressure, system exclusive) reaches
// every group, so that each synthesizer's channels stand as one synthesizer's would. The
// groups' sum is then one synthesizer's sound: voices sound apart from one another, the reverb
// and chorus are linear (equal up to rounding), and where a note meets an earlier one of its
// key it meets it in one place: a note struck while one of its key is still held (by its key
// or a pedal) goes where that one is.
//
// Notes whose sound depends on other keys of their channel keep the channel whole, in one
// group: drum kits, whose hi-hats cut one another (exclusive classes), on MIDI channel 10, on
// a channel that selects a drum bank (120 and above) or that a Roland system exclusive message
// makes a rhythm part; and channels that turn on mono mode, legato or portamento, where a note
// follows the one before. Two things still tell the groups' sum from one synthesizer: each
// group has a synthesizer's polyphony (256 voices), and a melodic instrument whose SoundFont
// gives its keys exclusive classes (rare outside drum kits) cuts notes only in its own group.
//
// Each note goes, where it is free to, to the group with the fewest notes sounding as it is
// struck, so that the groups' work is even at every moment of the song, not only in sum; a
// whole channel goes where its first note does. Drums are not counted: their sounds are short
// and their voices few, a fraction of another note's work.

#include <cstdint>
#include <vector>

#include "song.h"

namespace engine::midi {

struct NoteGroups {
    // More synthesizers than this cost more than they save: each computes its own reverb and
    // chorus in every block, sounding or not, and four share out evenly on two or four cores.
    static constexpr int kMost = 4;

    int count = 1;
    // By index into the song's events: the group of each note-on, note-off and key pressure.
    // Empty for one group.
    std::vector<std::uint8_t> groupOfEvent;
};

// One group for a song short or with little to render (the other synthesizers' SoundFont loads
// would cost more than they save) or a single part (one whole channel); otherwise up to kMost.
NoteGroups planNoteGroups(const Song& song);

// What group of groups plays: its notes and every other message, with the song's rate and
// length.
Song songOfGroup(const Song& song, const NoteGroups& groups, int group);

}  // namespace engine::midi
