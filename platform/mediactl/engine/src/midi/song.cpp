/*
 * Turns the tracks of a MIDI file into one list of events timed in sample frames, and picks which
 * of them to send again when playback jumps. makeSong first builds a TempoMap from the tempo
 * changes of all tracks, since a change in one track sets the time of the others, then merges the
 * tracks through it. TempoMap sums time as exact integers and divides at the end, so rounding does
 * not build up from one tempo change to the next. chaseEvents works on the finished song and needs
 * its events in time order, as makeSong leaves them.
 */
#include "song.h"

#include <algorithm>
#include <limits>
#include <queue>

#include "fold.h"
#include "sources/file_errors.h"

namespace engine::midi {
namespace {

constexpr std::uint32_t kDefaultTempo = 500000;  // microseconds per quarter note: 120 bpm

// Key pressure counts as well: it acts on a sounding key, so a seek drops it along with the note.
bool isNote(const SongEvent& e)
{
    const int kind = e.status & 0xF0;
    return kind == 0x80 || kind == 0x90 || kind == 0xA0;
}

bool isBankSelect(const SongEvent& e) { return (e.status & 0xF0) == 0xB0 && (e.data1 == 0 || e.data1 == 32); }

}  // namespace

// perTick over denominator_ is the length of a tick in microseconds: 500000 / 480 is about
// 1041.67. The first segment starts at tick 0, so scaled finds one for any tick.
TempoMap::TempoMap(const Smf& smf)
{
    const Division& d = smf.division;
    if (d.smpte()) {
        // Tempo events do not apply to SMPTE time. 29 stands for 29.97 frames per second.
        if (d.smpteFps == 29) {
            // A frame lasts 1001/30000 s, which no whole number of microseconds gives; at one tick
            // per frame the ratio is 1001000000 / 30000, about 33366.67.
            denominator_ = 30000ull * static_cast<std::uint64_t>(d.ticksPerFrame);
            segments_.push_back({0, 0, 1'001'000'000ull});
        } else {
            denominator_ = static_cast<std::uint64_t>(d.smpteFps) * static_cast<std::uint64_t>(d.ticksPerFrame);
            segments_.push_back({0, 0, 1'000'000ull});
        }
        return;
    }
    denominator_ = static_cast<std::uint64_t>(d.ticksPerQuarter);
    std::vector<std::pair<std::uint64_t, std::uint32_t>> tempos;  // tick, microseconds per quarter
    for (const auto& track : smf.tracks)
        for (const auto& e : track)
            if (e.status == 0xFF && e.data1 == kMetaTempo) tempos.emplace_back(e.tick, e.value);
    // Stable, so that changes at one tick stay in track order and the later track's wins.
    std::stable_sort(tempos.begin(), tempos.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    segments_.push_back({0, 0, kDefaultTempo});
    for (const auto& [tick, tempo] : tempos) {
        Segment& last = segments_.back();
        // Also true of a change at tick 0, which replaces the default tempo.
        if (tick == last.tick) {
            last.perTick = tempo;  // the later of two changes at one tick wins
            continue;
        }
        segments_.push_back({tick, scaled(tick), tempo});
    }
}

// 128 bits, as a large tick times a 24-bit tempo can pass 64.
unsigned __int128 TempoMap::scaled(std::uint64_t tick) const
{
    auto it = std::upper_bound(segments_.begin(), segments_.end(), tick,
                               [](std::uint64_t t, const Segment& s) { return t < s.tick; });
    const Segment& s = *std::prev(it);
    return s.scaledAtTick + static_cast<unsigned __int128>(tick - s.tick) * s.perTick;
}

std::int64_t TempoMap::msAt(std::uint64_t tick) const
{
    const unsigned __int128 ms = scaled(tick) / (static_cast<unsigned __int128>(denominator_) * 1000);
    return ms > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(ms);
}

std::int64_t TempoMap::frameAt(std::uint64_t tick, int sampleRate) const
{
    const unsigned __int128 perSecond = static_cast<unsigned __int128>(denominator_) * 1'000'000;
    // Half a second's worth is added to round to the nearest frame, where msAt rounds down. At 480
    // ticks per quarter and the default tempo, tick 480 scales to 240000000, half of perSecond, so
    // frame 22050 at 44100 Hz.
    const unsigned __int128 frames = (scaled(tick) * static_cast<unsigned>(sampleRate) + perSecond / 2) / perSecond;
    return frames > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(frames);
}

void chaseEvents(const Song& song, std::size_t end, std::int64_t frame, std::vector<std::size_t>& chased)
{
    // Backwards, so that each event knows what later events replace it.
    std::vector<bool> stateSeen(kStateSlots, false);
    bool programSeen[16] = {};
    bool bankSeen[2][16][2] = {};  // [before the last program change?][channel][bank 0 or 32]
    chased.clear();
    for (std::size_t i = end; i-- > 0;) {
        const SongEvent& e = song.events[i];
        const std::size_t channel = e.status & 0x0F;
        bool keep = true;  // at the target itself (notes too), sysex, the other controllers
        if (e.frame < frame && e.status != 0xF0) {
            if (isNote(e)) {
                keep = false;
            } else if (const std::optional<std::size_t> slot = stateSlot(e.status, e.data1)) {
                keep = !stateSeen[*slot];
                stateSeen[*slot] = true;
            } else if ((e.status & 0xF0) == 0xC0) {
                keep = !programSeen[channel];
                programSeen[channel] = true;
            } else if (isBankSelect(e)) {
                // A bank select takes effect at the next program change, so the last ones on both
                // sides of the final program change matter. Of bank 1, program 5, bank 2, all
                // three are kept: bank 1 picks the sound, bank 2 waits for a program change to
                // come.
                bool& seen = bankSeen[programSeen[channel] ? 1 : 0][channel][e.data1 == 0 ? 0 : 1];
                keep = !seen;
                seen = true;
            }
        }
        if (keep) chased.push_back(i);
    }
    std::reverse(chased.begin(), chased.end());
}

Result<Song> makeSong(Smf smf, int sampleRate, const std::string& name)
{
    const TempoMap tempo(smf);
    Song song;
    song.sampleRate = sampleRate;
    song.sysexBytes = std::move(smf.sysexBytes);

    std::uint64_t lastTick = 0;
    std::size_t channelEvents = 0;
    for (const auto& track : smf.tracks) {
        if (!track.empty()) lastTick = std::max(lastTick, track.back().tick);  // each in time order
        channelEvents += static_cast<std::size_t>(
            std::count_if(track.begin(), track.end(), [](const SmfEvent& e) { return e.status != 0xFF; }));
    }
    const std::int64_t lengthMs = tempo.msAt(lastTick);
    // Checked before the cast below, which would not hold more than about 24.8 days.
    if (lengthMs > std::numeric_limits<std::int32_t>::max())
        return invalidFormat(name + " is a MIDI file too long to be played");
    song.lengthMs = static_cast<std::int32_t>(lengthMs);
    song.lengthFrames = tempo.frameAt(lastTick, sampleRate);

    // The tracks merged in time order, at equal times in track order, through a heap of each
    // track's next event rather than a merged copy; folded an instant at a time, as events due
    // before the same block reach the synthesizer at once (fold.h).
    struct Next {
        std::uint64_t tick;
        std::size_t track;
        std::size_t index;
    };
    // priority_queue puts the greatest on top, so "later" as its order brings up the earliest
    // tick, then the lowest track.
    const auto later = [](const Next& a, const Next& b) {
        return a.tick != b.tick ? a.tick > b.tick : a.track > b.track;
    };
    std::priority_queue<Next, std::vector<Next>, decltype(later)> heads(later);
    for (std::size_t t = 0; t < smf.tracks.size(); ++t)
        if (!smf.tracks[t].empty()) heads.push({smf.tracks[t][0].tick, t, 0});
    song.events.reserve(channelEvents);
    InstantFolder folder;
    std::size_t instantStart = 0;
    std::int64_t instant = -1;
    while (!heads.empty()) {
        const Next next = heads.top();
        heads.pop();
        const auto& track = smf.tracks[next.track];
        if (next.index + 1 < track.size()) heads.push({track[next.index + 1].tick, next.track, next.index + 1});
        const SmfEvent& e = track[next.index];
        if (e.status == 0xFF) continue;
        const std::int64_t frame = tempo.frameAt(e.tick, sampleRate);
        // The block start at or after the frame, counted in blocks: with 64 frames a block, frames
        // 65 to 128 all give 2, as the sequencer sends them together before the block at 128.
        const std::int64_t due = frame / kSynthBlockFrames + (frame % kSynthBlockFrames != 0 ? 1 : 0);
        if (due != instant) {
            folder.fold(song.events, instantStart);
            instantStart = song.events.size();
            instant = due;
        }
        song.events.push_back({frame, e.status == 0xF0 ? e.value : 0, e.status, e.data1, e.data2});
    }
    // The last instant has no later event to set off its fold in the loop.
    folder.fold(song.events, instantStart);
    song.events.shrink_to_fit();
    return song;
}

}  // namespace engine::midi
