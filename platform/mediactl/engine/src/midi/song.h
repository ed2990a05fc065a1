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

    std::int64_t msAt(std::uint64_t tick) const;                   // rounded down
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

struct SongEvent {
    std::int64_t frame = 0;
    std::uint8_t status = 0;  // channel message status, or 0xF0 for sysex
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint32_t sysexOffset = 0;  // into Song::sysexBytes
    std::uint32_t sysexSize = 0;
};

struct Song {
    int sampleRate = 0;
    std::vector<SongEvent> events;  // in time order; at equal times in track order
    std::vector<std::uint8_t> sysexBytes;
    std::int32_t lengthMs = 0;       // time of the last event, end of track included
    std::int64_t lengthFrames = 0;
};

// Error 321 for a song too long to report in milliseconds.
Result<Song> makeSong(Smf smf, int sampleRate, const std::string& name);

}  // namespace engine::midi
