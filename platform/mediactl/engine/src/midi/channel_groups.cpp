#include "channel_groups.h"

#include <algorithm>
#include <numeric>

#include "fold.h"

namespace engine::midi {
namespace {

// A note's work in frames: from its note-on to its note-off, no more than kLongestNote (a
// voice dies away under a held key), and its release after.
constexpr double kLongestNoteSeconds = 4;
constexpr double kReleaseSeconds = 0.2;
// A group must carry this much to be worth another synthesizer: its SoundFont load costs
// about what rendering this many note-seconds does...
constexpr double kLeastGroupNoteSeconds = 5;
// ...and, on average over the song, a note sounding: fewer notes cost less than the reverb and
// chorus the group adds.
constexpr double kLeastGroupNotesAtOnce = 1;

using ChannelWork = std::array<double, 16>;  // note-seconds

ChannelWork workOf(const Song& song)
{
    ChannelWork work{};
    std::array<std::int64_t, 16 * 128> struck;  // frame of the sounding note-on per channel and key
    struck.fill(-1);
    const double rate = song.sampleRate;
    const auto note = [&](std::size_t channel, std::int64_t from, std::int64_t to) {
        work[channel] += std::min(double(to - from) / rate, kLongestNoteSeconds) + kReleaseSeconds;
    };
    for (const SongEvent& e : song.events) {
        const std::size_t channel = e.status & 0x0F;
        const bool on = isNoteOn(e.status, e.data2), off = isNoteOff(e.status, e.data2);
        if (!on && !off) continue;
        std::int64_t& at = struck[channel * 128 + e.data1];
        if (at >= 0) note(channel, at, e.frame);  // a note struck again ends the one before
        at = on ? e.frame : -1;
    }
    for (std::size_t slot = 0; slot < struck.size(); ++slot)
        if (struck[slot] >= 0) note(slot / 128, struck[slot], song.lengthFrames);
    return work;
}

}  // namespace

ChannelGroups planChannelGroups(const Song& song)
{
    const ChannelWork work = workOf(song);
    const double total = std::accumulate(work.begin(), work.end(), 0.0);
    const double seconds = double(song.lengthFrames) / song.sampleRate;
    const double leastPerGroup = std::max(kLeastGroupNoteSeconds, kLeastGroupNotesAtOnce * seconds);
    const auto sounding = std::count_if(work.begin(), work.end(), [](double w) { return w > 0; });
    ChannelGroups groups;
    groups.count = static_cast<int>(
        std::clamp<double>(std::min<double>({double(ChannelGroups::kMost), double(sounding), total / leastPerGroup}), 1,
                           ChannelGroups::kMost));
    if (groups.count == 1) return groups;

    std::array<std::uint8_t, 16> byWork;
    std::iota(byWork.begin(), byWork.end(), 0);
    std::stable_sort(byWork.begin(), byWork.end(), [&](std::uint8_t a, std::uint8_t b) { return work[a] > work[b]; });
    std::array<double, ChannelGroups::kMost> load{};
    for (std::uint8_t channel : byWork) {
        if (work[channel] == 0) break;
        const auto least = std::min_element(load.begin(), load.begin() + groups.count);
        *least += work[channel];
        groups.groupOf[channel] = static_cast<std::uint8_t>(least - load.begin());
    }
    return groups;
}

Song songOfGroup(const Song& song, const ChannelGroups& groups, int group)
{
    Song part;
    part.sampleRate = song.sampleRate;
    part.sysexBytes = song.sysexBytes;
    part.lengthMs = song.lengthMs;
    part.lengthFrames = song.lengthFrames;
    std::copy_if(song.events.begin(), song.events.end(), std::back_inserter(part.events), [&](const SongEvent& e) {
        return e.status == 0xF0 || groups.groupOf[e.status & 0x0F] == group;
    });
    return part;
}

}  // namespace engine::midi
