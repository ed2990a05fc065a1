// Writes the MIDI fixture the comparison plays: a type 1 Standard MIDI File of four parts
// (piano melody, string chords, bass, drums) at 120 beats a minute, for as long as asked.
//
// usage: compare-make-midi OUT.mid [SECONDS]

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kTicksPerBeat = 480;
constexpr int kMicrosPerBeat = 500000;  // 120 beats a minute

using Bytes = std::vector<std::uint8_t>;

// Collects 7-bit groups from the lowest up, then writes them highest first, with the top bit set
// on all but the last byte. 460 gives 0x83 0x4C (3 * 128 + 76), and 0 still gives one byte. Five
// groups are enough for 32 bits.
void appendVarLen(Bytes& out, std::uint32_t value)
{
    std::uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = value & 0x7F;
        value >>= 7;
    } while (value);
    while (n--) out.push_back(groups[n] | (n ? 0x80 : 0));
}

void appendBigEndian(Bytes& out, std::uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) out.push_back((value >> (8 * i)) & 0xFF);
}

// One track's events in time order, with delta times.
class Track {
public:
    // Writes straight to the body, so ticks must not go backwards: the difference is unsigned and
    // would wrap to a huge delta.
    void event(std::uint32_t tick, Bytes message)
    {
        appendVarLen(body_, tick - last_);
        last_ = tick;
        body_.insert(body_.end(), message.begin(), message.end());
    }
    // Queues both ends of the note instead of writing them, because notes that sound together
    // interleave their starts and ends.
    void note(std::uint32_t tick, std::uint32_t length, int channel, int key, int velocity)
    {
        pending_.push_back({tick, Bytes{std::uint8_t(0x90 | channel), std::uint8_t(key), std::uint8_t(velocity)}});
        pending_.push_back({tick + length, Bytes{std::uint8_t(0x80 | channel), std::uint8_t(key), 0}});
    }
    // Sorts the notes in and ends the track.
    Bytes finish(std::uint32_t endTick)
    {
        std::stable_sort(pending_.begin(), pending_.end(),
                         [](const Pending& a, const Pending& b) { return a.tick < b.tick; });
        // Moves the messages out, so a track can be finished only once.
        for (Pending& p : pending_) event(p.tick, std::move(p.message));
        event(endTick, Bytes{0xFF, 0x2F, 0x00});
        Bytes chunk{'M', 'T', 'r', 'k'};
        // The length is known only now; it counts the end-of-track event but not the chunk's own 8
        // bytes of tag and length.
        appendBigEndian(chunk, std::uint32_t(body_.size()), 4);
        chunk.insert(chunk.end(), body_.begin(), body_.end());
        return chunk;
    }

private:
    struct Pending {
        std::uint32_t tick;
        Bytes message;
    };
    Bytes body_;
    std::vector<Pending> pending_;
    std::uint32_t last_ = 0;
};

Bytes program(int channel, int number) { return {std::uint8_t(0xC0 | channel), std::uint8_t(number)}; }

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: compare-make-midi OUT.mid [SECONDS]\n");
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 60.0;
    // A part of a beat is dropped: 1.2 seconds is 2.4 beats, written as 2.
    const auto beats = std::uint32_t(seconds * 1e6 / kMicrosPerBeat);
    const std::uint32_t end = beats * kTicksPerBeat;
    // MIDI key numbers: C major from middle C (60), then the triads of C, A minor, F and G.
    const int scale[] = {60, 62, 64, 65, 67, 69, 71, 72};
    const int chords[][3] = {{48, 52, 55}, {45, 48, 52}, {41, 45, 48}, {43, 47, 50}};

    Track conductor;
    // The tempo goes in as three bytes, high byte first: 500000 is 07 A1 20.
    conductor.event(0, Bytes{0xFF, 0x51, 0x03, std::uint8_t(kMicrosPerBeat >> 16), std::uint8_t(kMicrosPerBeat >> 8),
                             std::uint8_t(kMicrosPerBeat)});
    // The denominator is a power of two, so 4, 2 means 4/4.
    conductor.event(0, Bytes{0xFF, 0x58, 0x04, 4, 2, 24, 8});

    Track piano, strings, bass, drums;
    piano.event(0, program(0, 0));
    strings.event(0, program(1, 48));
    bass.event(0, program(2, 33));
    for (std::uint32_t beat = 0; beat < beats; ++beat) {
        const std::uint32_t t = beat * kTicksPerBeat;
        // Eighth notes up and down the scale.
        for (int half = 0; half < 2; ++half) {
            // Fourteen steps make a round trip without repeating either end: 0 to 7 climb, then 8
            // to 13 map to 6 down to 1. Beat 4 starts at step 8, which plays scale[6], key 71.
            const int step = int((beat * 2 + half) % 14);
            // Ends 10 ticks early, so each note is off before the next one starts.
            piano.note(t + half * kTicksPerBeat / 2, kTicksPerBeat / 2 - 10, 0, scale[step < 8 ? step : 14 - step], 90);
        }
        if (beat % 4 == 0)
            for (int key : chords[(beat / 4) % 4]) strings.note(t, 4 * kTicksPerBeat - 20, 1, key + 12, 60);
        // An octave below the chord's root, while the strings play an octave above the table: for
        // C, bass 36 under 60, 64 and 67.
        bass.note(t, kTicksPerBeat - 20, 2, chords[(beat / 4) % 4][0] - 12, 100);
        // Channel 9, counted from 0, is General MIDI's percussion channel, where the key picks the
        // drum; hence no program event for this track.
        drums.note(t, 60, 9, beat % 2 ? 38 : 36, 100);  // kick and snare
        drums.note(t, 60, 9, 42, 70);                   // closed hi-hat
        drums.note(t + kTicksPerBeat / 2, 60, 9, 42, 50);
    }

    // Header length 6, format 1, five tracks: the count must match the loop below. The ticks per
    // beat appended next complete the 6 bytes.
    Bytes file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 5};
    appendBigEndian(file, kTicksPerBeat, 2);
    for (Track* track : {&conductor, &piano, &strings, &bass, &drums}) {
        const Bytes chunk = track->finish(end);
        file.insert(file.end(), chunk.begin(), chunk.end());
    }
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
