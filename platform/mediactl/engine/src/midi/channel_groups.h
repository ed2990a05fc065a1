#pragma once
// A song's sixteen MIDI channels shared out among a few synthesizers for an offline render
// (group_render.h). Pure computation, any thread.
//
// The groups are decided by the song alone, never by the machine, so that a render is the same
// on every machine: their number, and which channel each owns. Channels are balanced by the
// work their notes give the synthesizer, estimated in note-seconds: a channel's notes are
// rendered where the channel is, whatever their number.

#include <array>
#include <cstdint>

#include "song.h"

namespace engine::midi {

struct ChannelGroups {
    // More synthesizers than this cost more than they save: each computes its own reverb and
    // chorus in every block, sounding or not (a tenth of a General MIDI song's work apiece),
    // and four share out evenly on two or four cores.
    static constexpr int kMost = 4;

    int count = 1;
    std::array<std::uint8_t, 16> groupOf{};  // by channel; 0 for a channel with no notes
};

// One group for a song with little to render (the other synthesizers' SoundFont loads would
// cost more than they save) or notes on one channel; otherwise up to kMost, no more than the
// channels with notes, each channel going to the group with the least work so far, the
// channels with the most work first.
ChannelGroups planChannelGroups(const Song& song);

// What group of groups plays: its channels' messages and every system exclusive message (a
// reset or a setting reaches every synthesizer), with the song's rate and length.
Song songOfGroup(const Song& song, const ChannelGroups& groups, int group);

}  // namespace engine::midi
