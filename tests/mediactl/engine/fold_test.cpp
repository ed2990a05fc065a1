// Events that cannot be heard are folded away when a song is built, so that however a file is
// written the decode thread's work per block stays bounded: the cases one by one, and a file of
// millions of notes at one tick. That nothing heard goes is checked against FluidSynth's own
// player in midi_render_test.cpp.

#include <gtest/gtest.h>

#include <vector>

#include "midi/fold.h"
#include "midi/smf.h"
#include "midi/song.h"
#include "midi_builder.h"

namespace {

using namespace testsupport;

constexpr int kRate = 44100;

struct Sent {
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;
    bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Sent& s)
{
    return out << std::hex << "{" << int(s.status) << " " << int(s.data1) << " " << int(s.data2) << "}";
}

// The channel messages the sequencer will send, in order.
std::vector<Sent> sent(const Bytes& file)
{
    const auto song = engine::midi::makeSong(engine::midi::readSmf(file, "x.mid").take(), kRate, "x.mid").take();
    std::vector<Sent> out;
    for (const auto& e : song.events) out.push_back({e.status, e.data1, e.data2});
    return out;
}

Bytes oneTrack(const MidiTrack& track, std::uint16_t division = 480) { return midiFile(0, division, {track}); }

struct FoldCase {
    const char* what;
    Bytes file;
    std::vector<Sent> kept;
};

std::ostream& operator<<(std::ostream& out, const FoldCase& c) { return out << c.what; }

// Every note-on is heard: FluidSynth sounds a note ended in its own instant for its minimum
// note length, so these cases keep all of it (FluidSynthRender compares what is heard).
const FoldCase kFolds[] = {
    {"a note struck twice at one tick sounds twice",
     oneTrack(MidiTrack().noteOn(0, 0, 60, 90).noteOn(0, 0, 60, 100).endOfTrack(10)),
     {{0x90, 60, 90}, {0x90, 60, 100}}},
    {"a note-on ended at its own tick is kept with its note-off",
     oneTrack(MidiTrack().noteOn(0, 0, 60, 100).noteOff(0, 0, 60).endOfTrack(10)),
     {{0x90, 60, 100}, {0x80, 60, 64}}},
    {"a note-on with velocity 0 is a note-off",
     oneTrack(MidiTrack().noteOn(0, 0, 60, 100).noteOn(0, 0, 60, 0).noteOff(0, 0, 60).endOfTrack(10)),
     {{0x90, 60, 100}, {0x80, 60, 64}}},
    {"of note-offs of one key at one tick, the last",
     oneTrack(MidiTrack().noteOff(0, 0, 60).noteOff(0, 0, 60, 1).endOfTrack(10)),
     {{0x80, 60, 1}}},
    {"a note-off before a note-on of its key stays, so does the one after",
     oneTrack(MidiTrack().noteOff(0, 0, 60).noteOn(0, 0, 60, 100).noteOff(0, 0, 60, 1).endOfTrack(10)),
     {{0x80, 60, 64}, {0x90, 60, 100}, {0x80, 60, 1}}},
    {"a note-off before a pedal keeps its order against it",
     oneTrack(MidiTrack()
                  .noteOn(0, 0, 60, 100)
                  .noteOff(0, 0, 60)
                  .controller(0, 0, 64, 127)
                  .noteOff(0, 0, 60, 1)
                  .noteOff(0, 1, 60)
                  .controller(0, 0, 64, 0)
                  .noteOff(0, 1, 60, 1)
                  .endOfTrack(10)),
     {{0x90, 60, 100}, {0x80, 60, 64}, {0xB0, 64, 127}, {0x80, 60, 1}, {0xB0, 64, 0}, {0x81, 60, 1}}},
    {"other keys and channels are left alone",
     oneTrack(MidiTrack().noteOn(0, 0, 60, 100).noteOn(0, 0, 61, 100).noteOn(0, 1, 60, 100).endOfTrack(10)),
     {{0x90, 60, 100}, {0x90, 61, 100}, {0x91, 60, 100}}},
    {"of pitch bends and volumes of one channel at one tick, the last of each",
     oneTrack(MidiTrack()
                  .pitchBend(0, 0, 100)
                  .controller(0, 0, 7, 10)
                  .pitchBend(0, 0, 200)
                  .pitchBend(0, 1, 300)
                  .controller(0, 0, 7, 20)
                  .endOfTrack(10)),
     {{0xE0, 72, 1}, {0xE1, 44, 2}, {0xB0, 7, 20}}},
    {"program changes, bank selects and pedals keep their order against the notes",
     oneTrack(MidiTrack()
                  .controller(0, 0, 0, 1)
                  .programChange(0, 0, 5)
                  .controller(0, 0, 64, 127)
                  .controller(0, 0, 0, 2)
                  .programChange(0, 0, 6)
                  .controller(0, 0, 64, 0)
                  .endOfTrack(10)),
     {{0xB0, 0, 1}, {0xC0, 5, 0}, {0xB0, 64, 127}, {0xB0, 0, 2}, {0xC0, 6, 0}, {0xB0, 64, 0}}},
    {"two ticks within one synthesizer block are one instant (9600 ticks a quarter: 2.3 frames a tick)",
     oneTrack(MidiTrack().noteOff(1, 0, 60).noteOff(1, 0, 60, 1).endOfTrack(9600), 9600),
     {{0x80, 60, 1}}},
    {"a note-off a tick later is another instant",
     oneTrack(MidiTrack().noteOff(0, 0, 60).noteOff(480, 0, 60, 1).endOfTrack(10)),
     {{0x80, 60, 64}, {0x80, 60, 1}}},
    {"tracks of a type 1 file meet at one instant",
     midiFile(1, 480, {MidiTrack().noteOff(0, 0, 60).endOfTrack(10), MidiTrack().noteOff(0, 0, 60, 1).endOfTrack(10)}),
     {{0x80, 60, 1}}},
};

class Fold : public testing::TestWithParam<FoldCase> {};

TEST_P(Fold, KeepsOnlyWhatCanBeHeard) { EXPECT_EQ(sent(GetParam().file), GetParam().kept); }

INSTANTIATE_TEST_SUITE_P(Instants, Fold, testing::ValuesIn(kFolds),
                         [](const testing::TestParamInfo<FoldCase>& info) { return std::to_string(info.index); });

TEST(FoldNotes, BeyondWhatTheSynthesizerVoicesAtOnceTheEarliestGo)
{
    // Sixteen channels of 20 keys at one tick: 320 notes, of which the last 256 can sound.
    MidiTrack track;
    std::vector<Sent> last;
    for (int channel = 0; channel < 16; ++channel)
        for (int key = 0; key < 20; ++key) {
            track.noteOn(0, channel, 40 + key, 100);
            last.push_back({static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(40 + key), 100});
        }
    track.endOfTrack(10);
    last.erase(last.begin(), last.end() - static_cast<std::ptrdiff_t>(engine::midi::kMaxNotesAtOnce));
    EXPECT_EQ(sent(oneTrack(track)), last);
}

// The hostile file that kept the decode thread in the synthesizer for half a minute: 8 MiB of
// running-status note-ons, all at tick 0. What the synthesizer can voice of them is kept.
TEST(FoldNotes, AFileOfMillionsOfNotesAtOneTickKeepsTheLastTheSynthesizerVoices)
{
    MidiTrack track;
    track.runningStatus(true);
    std::size_t notes = 0;
    while (track.events().size() < engine::midi::kMaxMidiFileSize - 64)
        track.noteOn(0, 0, static_cast<int>(notes++ % 128), 100);
    track.endOfTrack(250);
    const Bytes file = oneTrack(track);
    ASSERT_LE(file.size(), engine::midi::kMaxMidiFileSize);
    ASSERT_GT(notes, 2'000'000u);

    const auto smf = engine::midi::readSmf(file, "x.mid").take();
    ASSERT_EQ(smf.tracks.size(), 1u);
    constexpr std::size_t kVoiced = engine::midi::kMaxNotesAtOnce;
    EXPECT_EQ(smf.tracks[0].size(), kVoiced + 1) << "the last note-ons, and the end of the track";
    const auto kept = sent(file);
    ASSERT_EQ(kept.size(), kVoiced);
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(kept[i], (Sent{0x90, static_cast<std::uint8_t>((notes - kVoiced + i) % 128), 100}));
}

}  // namespace

namespace {

// What a seek replays: state, not notes, and of the state only what no later event replaces.
TEST(Chase, ReplaysTheLastStateOfEachKindAndEachProgramInItsBank)
{
    using engine::midi::SongEvent;
    const auto at = [](std::int64_t frame, std::uint8_t status, std::uint8_t data1, std::uint8_t data2 = 0) {
        return SongEvent{frame, 0, status, data1, data2};
    };
    engine::midi::Song song;
    song.events = {
        at(0, 0xB0, 0, 1),        // 0: bank 1 ...
        at(0, 0xC0, 5),           // 1: ... for program 5, replaced by 6 below: both go
        at(10, 0xB0, 0, 2),       // 2: bank 2 ...
        at(10, 0xB0, 32, 3),      // 3: ... and its LSB ...
        at(20, 0xC0, 6),          // 4: ... for program 6: kept, with its bank
        at(30, 0xB0, 0, 4),       // 5: the bank selected last: kept
        at(40, 0xE0, 0, 10),      // 6: pitch bend, replaced
        at(50, 0x90, 60, 100),    // 7: notes and key pressure are never replayed
        at(60, 0xA0, 60, 20),     // 8
        at(70, 0xE0, 0, 20),      // 9: the last pitch bend: kept
        at(80, 0xB0, 64, 127),    // 10: sustain: its order matters, kept
        at(90, 0xE1, 0, 30),      // 11: another channel's bend: kept
        at(100, 0xB0, 7, 90),     // 12: volume, replaced
        at(110, 0xB0, 7, 80),     // 13: kept
        at(1000, 0x90, 62, 100),  // 14: at the target itself: played
    };
    std::vector<std::size_t> chased;
    engine::midi::chaseEvents(song, song.events.size(), 1000, chased);
    EXPECT_EQ(chased, (std::vector<std::size_t>{2, 3, 4, 5, 9, 10, 11, 13, 14}));

    // From the middle: only what came before.
    engine::midi::chaseEvents(song, 5, 25, chased);
    EXPECT_EQ(chased, (std::vector<std::size_t>{2, 3, 4}));
}

}  // namespace
