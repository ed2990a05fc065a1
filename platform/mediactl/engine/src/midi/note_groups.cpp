#include "note_groups.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <optional>
#include <queue>
#include <span>

#include "fold.h"

namespace engine::midi {
namespace {

// How long a note sounds, for the balance: from its note-on to its note-off, no more than
// kLongestNote (a voice dies away under a held key), and its release after, within the song.
constexpr double kLongestNoteSeconds = 4;
constexpr double kReleaseSeconds = 0.2;
// Another synthesizer's SoundFont load (30 ms for a General MIDI one, from FluidSynth's sample
// cache) outweighs what it saves on a song shorter than this, whatever its notes...
constexpr double kLeastSongSeconds = 10;
// ...and on a group of fewer note-seconds than this, which cost about as much to render...
constexpr double kLeastGroupNoteSeconds = 20;
// ...or than a note sounding on average over the song: fewer cost less than the reverb and
// chorus the group adds.
constexpr double kLeastGroupNotesAtOnce = 1;
// A key is held a little past its note-off: FluidSynth sounds a note at least its minimum
// length (synth.min-note-length, 10 ms), and events take effect a block late.
constexpr double kHoldMarginSeconds = 0.02;

constexpr std::uint8_t kDrumChannel = 9;  // MIDI channel 10
constexpr std::uint8_t kLeastDrumBank = 120;
constexpr std::int64_t kForever = std::numeric_limits<std::int64_t>::max();

bool isKeyed(const SongEvent& e)
{
    const int kind = e.status & 0xF0;
    return kind == 0x80 || kind == 0x90 || kind == 0xA0;
}

std::size_t channelOf(const SongEvent& e) { return e.status & 0x0Fu; }
std::size_t keySlot(const SongEvent& e) { return channelOf(e) * 128 + e.data1; }

// The channel a Roland GS message makes a rhythm part or a melodic one ("use for rhythm part",
// as FluidSynth reads it), if bytes (after F0) is one.
std::optional<std::size_t> rhythmPartChannel(std::span<const std::uint8_t> b)
{
    if (b.size() < 9 || b[0] != 0x41 || b[2] != 0x42 || b[3] != 0x12 || b[4] != 0x40 || (b[5] & 0xF0) != 0x10 ||
        b[6] != 0x15)
        return std::nullopt;
    const std::size_t part = b[5] & 0x0Fu;
    return part >= 10 ? part : part == 0 ? kDrumChannel : part - 1;
}

// How a channel's notes may be shared out (see the header).
enum class Channel : std::uint8_t {
    Free,        // note by note
    Drums,       // whole: a drum kit, whose sounds cut one another
    Sequential,  // whole: mono mode, legato or portamento, where a note follows the one before
};

std::array<Channel, 16> channelKinds(const Song& song)
{
    std::array<Channel, 16> kinds{};
    const auto mark = [&](std::size_t channel, Channel kind) {
        if (kinds[channel] == Channel::Free) kinds[channel] = kind;
    };
    mark(kDrumChannel, Channel::Drums);
    for (const SongEvent& e : song.events) {
        if (e.status == 0xF0) {
            if (const auto channel = rhythmPartChannel(sysexAt(song.sysexBytes, e.sysexOffset)))
                mark(*channel, Channel::Drums);
            continue;
        }
        if ((e.status & 0xF0) != 0xB0) continue;
        switch (e.data1) {
        case 0:  // bank select
            if (e.data2 >= kLeastDrumBank) mark(channelOf(e), Channel::Drums);
            break;
        case 65:  // portamento
        case 68:  // legato
            if (e.data2 >= 64) mark(channelOf(e), Channel::Sequential);
            break;
        case 84:   // portamento control
        case 126:  // mono mode
            mark(channelOf(e), Channel::Sequential);
            break;
        default: break;
        }
    }
    return kinds;
}

// By event index, for each note-on: the frame its sound ends, for the balance.
std::vector<std::int64_t> noteEnds(const Song& song)
{
    const auto& events = song.events;
    std::vector<std::int64_t> ends(events.size(), 0);
    std::array<std::optional<std::size_t>, 16 * 128> sounding{};  // the note-on of each key
    for (std::size_t i = 0; i < events.size(); ++i) {
        const SongEvent& e = events[i];
        const bool on = isNoteOn(e.status, e.data2);
        if (!on && !isNoteOff(e.status, e.data2)) continue;
        std::optional<std::size_t>& struck = sounding[keySlot(e)];
        if (struck) ends[*struck] = e.frame;  // a note struck again ends the one before
        struck = on ? std::optional(i) : std::nullopt;
    }
    for (const auto& struck : sounding)
        if (struck) ends[*struck] = song.lengthFrames;
    const double rate = song.sampleRate;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (!isNoteOn(events[i].status, events[i].data2)) continue;
        const double seconds =
            std::min(double(ends[i] - events[i].frame) / rate, kLongestNoteSeconds) + kReleaseSeconds;
        ends[i] = std::min(events[i].frame + static_cast<std::int64_t>(seconds * rate), song.lengthFrames);
    }
    return ends;
}

// The notes sounding in each group as the song goes on, and the note-seconds given to each.
class GroupLoads {
public:
    explicit GroupLoads(int count) : ends_(static_cast<std::size_t>(count)), given_(static_cast<std::size_t>(count)) {}
    // The group with the fewest notes sounding at frame; of those, the one given the least.
    std::uint8_t least(std::int64_t frame)
    {
        std::size_t best = 0;
        for (std::size_t g = 0; g < ends_.size(); ++g) {
            while (!ends_[g].empty() && ends_[g].top() <= frame) ends_[g].pop();
            if (std::pair(ends_[g].size(), given_[g]) < std::pair(ends_[best].size(), given_[best])) best = g;
        }
        return static_cast<std::uint8_t>(best);
    }
    void add(std::uint8_t group, std::int64_t from, std::int64_t end)
    {
        ends_[group].push(end);
        given_[group] += end - from;
    }

private:
    std::vector<std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>>> ends_;
    std::vector<std::int64_t> given_;  // frames
};

// Where each note goes (see the header).
std::vector<std::uint8_t> shareOut(const Song& song, int count, const std::array<Channel, 16>& kinds,
                                   const std::vector<std::int64_t>& ends)
{
    const auto margin = static_cast<std::int64_t>(kHoldMarginSeconds * song.sampleRate);
    std::array<std::optional<std::uint8_t>, 16> channelGroup{};  // a whole channel's, from its first note
    std::array<std::uint8_t, 16 * 128> keyGroup{};               // of each key's last note
    std::array<std::int64_t, 16 * 128> heldUntil;                // each key's last note, by key or pedal
    heldUntil.fill(std::numeric_limits<std::int64_t>::min());
    std::array<bool, 16 * 128> pedalHeld{};        // released under a pedal, held until it rises
    std::array<std::array<bool, 2>, 16> pedals{};  // sustain, sostenuto (taken as holding every note)
    GroupLoads loads(count);
    std::vector<std::uint8_t> groupOf(song.events.size(), 0);
    for (std::size_t i = 0; i < song.events.size(); ++i) {
        const SongEvent& e = song.events[i];
        const std::size_t channel = channelOf(e);
        if ((e.status & 0xF0) == 0xB0 && (e.data1 == 64 || e.data1 == 66)) {
            auto& pedal = pedals[channel];
            pedal[e.data1 == 64 ? 0 : 1] = e.data2 >= 64;
            if (pedal[0] || pedal[1]) continue;
            for (std::size_t slot = channel * 128; slot < channel * 128 + 128; ++slot)
                if (pedalHeld[slot]) {
                    pedalHeld[slot] = false;
                    heldUntil[slot] = e.frame + margin;
                }
            continue;
        }
        if (!isKeyed(e)) continue;
        const std::size_t slot = keySlot(e);
        if (isNoteOn(e.status, e.data2)) {
            std::uint8_t group;
            if (kinds[channel] != Channel::Free) {
                if (!channelGroup[channel]) channelGroup[channel] = loads.least(e.frame);
                group = *channelGroup[channel];
            } else {
                group = heldUntil[slot] > e.frame ? keyGroup[slot] : loads.least(e.frame);
            }
            // A drum's sound is short and its voices few: it costs a fraction of another note.
            if (kinds[channel] != Channel::Drums) loads.add(group, e.frame, ends[i]);
            keyGroup[slot] = group;
            heldUntil[slot] = kForever;
            pedalHeld[slot] = false;
        } else if (isNoteOff(e.status, e.data2) && heldUntil[slot] == kForever && !pedalHeld[slot]) {
            const bool pedalDown = pedals[channel][0] || pedals[channel][1];
            pedalHeld[slot] = pedalDown;
            heldUntil[slot] = pedalDown ? kForever : e.frame + margin;
        }
        groupOf[i] = keyGroup[slot];
    }
    return groupOf;
}

}  // namespace

NoteGroups planNoteGroups(const Song& song)
{
    const std::vector<std::int64_t> ends = noteEnds(song);
    const std::array<Channel, 16> kinds = channelKinds(song);
    double noteSeconds = 0;
    std::size_t parts = 0;  // whole channels with notes, and notes of the other channels
    std::array<bool, 16> wholeSounds{};
    for (std::size_t i = 0; i < song.events.size(); ++i) {
        const SongEvent& e = song.events[i];
        if (!isNoteOn(e.status, e.data2)) continue;
        noteSeconds += double(ends[i] - e.frame) / song.sampleRate;
        const std::size_t channel = channelOf(e);
        if (kinds[channel] == Channel::Free || !wholeSounds[channel]) ++parts;
        wholeSounds[channel] = true;
    }
    const double seconds = double(song.lengthFrames) / song.sampleRate;
    const double leastPerGroup = std::max(kLeastGroupNoteSeconds, kLeastGroupNotesAtOnce * seconds);
    NoteGroups groups;
    if (parts < 2 || seconds < kLeastSongSeconds) return groups;
    groups.count = static_cast<int>(std::clamp(noteSeconds / leastPerGroup, 1.0, double(NoteGroups::kMost)));
    if (groups.count > 1) groups.groupOfEvent = shareOut(song, groups.count, kinds, ends);
    return groups;
}

Song songOfGroup(const Song& song, const NoteGroups& groups, int group)
{
    Song part;
    part.sampleRate = song.sampleRate;
    part.sysexBytes = song.sysexBytes;
    part.lengthMs = song.lengthMs;
    part.lengthFrames = song.lengthFrames;
    for (std::size_t i = 0; i < song.events.size(); ++i) {
        const SongEvent& e = song.events[i];
        if (!isKeyed(e) || groups.groupOfEvent.empty() || groups.groupOfEvent[i] == group) part.events.push_back(e);
    }
    return part;
}

}  // namespace engine::midi
