#pragma once
// A MIDI file as the sequencer plays it: every track's events merged into one list timed in
// frames at the rendering rate, and the song's length. Tempo changes in any track apply to all.
// Pure computation, any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "smf.h"

namespace engine::midi {

// Exact times of ticks: tempo-based or SMPTE. A tick's time is a fraction of microseconds,
// kept exact so that lengths and event times round only once, at the end.
class TempoMap {
public:
    explicit TempoMap(const Smf& smf);

    std::int64_t msAt(std::uint64_t tick) const;                     // rounded down
    std::int64_t frameAt(std::uint64_t tick, int sampleRate) const;  // rounded to nearest

private:
    // microseconds(tick) = scaled(tick) / denominator_
    unsigned __int128 scaled(std::uint64_t tick) const;

    struct Segment {
        std::uint64_t tick;
        unsigned __int128 scaledAtTick;
        std::uint64_t perTick;  // scaled units per tick from here on
    };
    std::vector<Segment> segments_;
    std::uint64_t denominator_ = 1;
};

// Sixteen bytes, as SmfEvent.
struct SongEvent {
    std::int64_t frame = 0;
    std::uint32_t sysexOffset = 0;  // into Song::sysexBytes, for sysexAt
    std::uint8_t status = 0;        // channel message status, or 0xF0 for sysex
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
};

struct Song {
    int sampleRate = 0;
    std::vector<SongEvent> events;         // in time order; at equal times in track order
    std::vector<std::uint8_t> sysexBytes;  // as Smf keeps them
    std::int32_t lengthMs = 0;             // time of the last event, end of track included
    std::int64_t lengthFrames = 0;
};

// The events of song before end (which are all due at or before frame's synthesizer block)
// that a seek to frame replays, as indices in order, into chased: every event at frame itself;
// before it the state events, not the notes (note-on, note-off, key pressure); and of those
// only what no later event replaces: the last of each controller, pitch bend and channel
// pressure of a channel (those fold.h folds), the last program change of a channel, and of its
// bank selects the last before that program change (it was made in that bank) and the last of
// all. Sysex and the other controllers, whose order matters, all go.
void chaseEvents(const Song& song, std::size_t end, std::int64_t frame, std::vector<std::size_t>& chased);

// Error 321 for a song too long to report in milliseconds.
Result<Song> makeSong(Smf smf, int sampleRate, const std::string& name);

}  // namespace engine::midi
