// The offline render on groups of notes: the same bytes whatever the number of threads, the
// sound of one synthesizer, seeks included, and the notes that must stay together kept in one
// group. Rendered by the real FluidSynth with the tests' SoundFont.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "audio_checks.h"
#include "engine/output.h"
#include "engine/player.h"
#include "player/fade_shape.h"
#include "engine/source.h"
#include "midi/group_render.h"
#include "midi/note_groups.h"
#include "midi/smf.h"
#include "midi/song.h"
#include "midi/soundfont_finder.h"
#include "midi_builder.h"
#include "scoped_env.h"
#include "sound_files.h"
#include "test_environment.h"

namespace {

using namespace testsupport;
using engine::midi::GroupRender;
using engine::midi::NoteGroups;

constexpr int kRate = 44100;
constexpr std::uint16_t kTpq = 480;  // at the default 120 bpm, 960 ticks a second
constexpr std::int64_t ms(std::int64_t t) { return t * kRate / 1000; }

// Roland GS messages after F0: the GS reset, and MIDI channel 4 made a rhythm part.
const Bytes kGsReset = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
const Bytes kChannel4Rhythm = {0x41, 0x10, 0x42, 0x12, 0x40, 0x14, 0x15, 0x01, 0x16, 0xF7};

// Twelve seconds in five parts: chords that change program halfway, a key struck again and
// again under the sustain pedal, a key struck again while still held under pitch bends, drums
// on channel 10, and drums on channel 4 once a system exclusive message makes it a rhythm part.
Bytes song()
{
    MidiTrack system;
    system.sysex(0, kGsReset).sysex(0, kChannel4Rhythm).endOfTrack(11520);
    MidiTrack chords;
    for (int bar = 0; bar < 24; ++bar) {
        if (bar == 12) chords.programChange(0, 0, 1);
        const int root = 48 + bar * 7 % 12;
        for (int k : {0, 4, 7, 11}) chords.noteOn(0, 0, root + k, 90);
        chords.noteOff(400, 0, root).noteOff(0, 0, root + 4).noteOff(0, 0, root + 7).noteOff(0, 0, root + 11);
        chords.controller(80, 0, 7, 70 + bar * 2);
    }
    MidiTrack pedal;
    pedal.programChange(0, 1, 2).controller(0, 1, 64, 127);
    for (int n = 0; n < 48; ++n) {
        if (n % 12 == 0 && n > 0) pedal.controller(0, 1, 64, 0).controller(10, 1, 64, 127);
        pedal.noteOn(n == 0 ? 0 : 200, 1, n % 2 ? 64 : 60, 100).noteOff(40, 1, n % 2 ? 64 : 60);
    }
    pedal.controller(0, 1, 64, 0);
    MidiTrack held;
    held.programChange(0, 2, 3);
    for (int n = 0; n < 16; ++n)
        held.noteOn(n == 0 ? 0 : 300, 2, 67, 100)
            .pitchBend(100, 2, 8192 + n % 8 * 600)
            .noteOn(100, 2, 67, 80)
            .noteOff(120, 2, 67)
            .noteOff(200, 2, 67);
    MidiTrack drums;
    for (int n = 0; n < 80; ++n)
        drums.noteOn(n == 0 ? 0 : 134, 9, n % 2 ? 38 : 36, 110).noteOff(10, 9, n % 2 ? 38 : 36);
    MidiTrack rhythm;
    for (int n = 0; n < 40; ++n) rhythm.noteOn(n == 0 ? 0 : 258, 3, 42 + n % 3, 90).noteOff(30, 3, 42 + n % 3);
    return midiFile(1, kTpq,
                    {system, chords.endOfTrack(0), pedal.endOfTrack(0), held.endOfTrack(0), drums.endOfTrack(0),
                     rhythm.endOfTrack(0)});
}

engine::midi::Song songOf(const Bytes& bytes)
{
    return engine::midi::makeSong(*engine::midi::readSmf(bytes, "song.mid"), kRate, "song.mid").take();
}

// Up to frames frames from read (a source's or a render's), 4096 at a time as the decode
// thread reads.
template <typename Read>
std::vector<float> readUpTo(std::int64_t frames, Read read)
{
    std::vector<float> out(static_cast<std::size_t>(frames * 2));
    std::size_t done = 0;
    while (const std::size_t got = read(out.data() + done * 2, std::min<std::size_t>(4096, out.size() / 2 - done)))
        done += got;
    out.resize(done * 2);
    return out;
}

std::vector<float> renderAll(GroupRender& render, std::int64_t frames)
{
    return readUpTo(frames, [&](float* out, std::size_t n) { return render.render(out, n); });
}

std::vector<float> readAll(engine::Source& source)
{
    return readUpTo(source.lengthFrames(), [&](float* out, std::size_t n) { return source.read(out, n); });
}

bool sameBytes(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(GroupRender, MakesTheSameBytesOnOneThreadAsOnSeveral)
{
    const engine::midi::Song s = songOf(song());
    const NoteGroups groups = engine::midi::planNoteGroups(s);
    ASSERT_EQ(groups.count, NoteGroups::kMost);
    const std::int64_t target = ms(2500) + 17;  // not on a synthesizer block
    std::vector<float> straightOnOne, soughtOnOne;
    for (int threads : {1, 2, 4}) {
        auto render = GroupRender::make(s, groups, soundFontInUse(), threads).take();
        const std::vector<float> straight = renderAll(*render, s.lengthFrames);
        ASSERT_EQ(render->seek(target), target);
        const std::vector<float> sought = renderAll(*render, ms(1000));
        ASSERT_EQ(straight.size(), static_cast<std::size_t>(s.lengthFrames * 2));
        ASSERT_GT(rms(straight, 2, 0, s.lengthFrames), kAudible);
        if (threads == 1) {
            straightOnOne = straight;
            soughtOnOne = sought;
            continue;
        }
        EXPECT_TRUE(sameBytes(straight, straightOnOne)) << threads << " threads";
        EXPECT_TRUE(sameBytes(sought, soughtOnOne)) << threads << " threads, after a seek";
    }
}

// The largest difference in level, in dB, between two renders over 50 ms windows where either
// sounds. Sample by sample the renders of one song differ even on one synthesizer: FluidSynth's
// voice objects keep traces of the notes they played before (drums differ by a tenth of their
// peak with a General MIDI SoundFont), but not in level.
double largestLevelDifferenceDb(const std::vector<float>& a, const std::vector<float>& b)
{
    double worst = 0;
    for (std::int64_t from = 0; from < static_cast<std::int64_t>(a.size() / 2); from += ms(50)) {
        const double x = rms(a, 2, from, from + ms(50)), y = rms(b, 2, from, from + ms(50));
        if (x < kAudible && y < kAudible) continue;
        worst = std::max(worst, std::abs(20 * std::log10(std::max(x, kSilence) / std::max(y, kSilence))));
    }
    return worst;
}

// Read offline, a MIDI source sounds as it does in real time on the one synthesizer, from its
// start and after a seek. A note-off or a pedal's release that reaches another group than its
// note's leaves the note sounding, tens of dB apart.
TEST(GroupRender, SoundsAsTheOneSynthesizerDoes)
{
    TempDir dir;
    writeBytes(dir / "song.mid", song());
    engine::SourceContext context(kRate);
    struct Case {
        const char* name;
        std::int64_t from;
    };
    for (const Case& c : {Case{"from the start", 0}, Case{"after a seek", ms(2500) + 17}}) {
        const auto realTime = engine::openSource(dir / "song.mid", context);
        const auto offline = engine::openSource(dir / "song.mid", context);
        offline->readOffline();
        ASSERT_EQ(realTime->seek(c.from), c.from);
        ASSERT_EQ(offline->seek(c.from), c.from);
        const std::vector<float> one = readAll(*realTime), groups = readAll(*offline);
        ASSERT_EQ(groups.size(), one.size()) << c.name;
        EXPECT_GT(rms(one, 2, 0, static_cast<std::int64_t>(one.size() / 2)), kAudible) << c.name;
        EXPECT_LT(largestLevelDifferenceDb(groups, one), 0.5) << c.name;
    }
}

// The player on an output with no clock reads MIDI offline; a seek while the groups render
// ahead of it plays from the target, as a source read offline from there does.
TEST(GroupRender, APlayerSeeksWhileTheGroupsRenderAhead)
{
    TempDir dir;
    writeBytes(dir / "song.mid", song());
    engine::Player player(std::make_unique<engine::ManualOutput>());
    player.open(dir / "song.mid");
    player.play();
    auto& device = static_cast<engine::ManualOutput&>(player.output());
    std::vector<float> heard(static_cast<std::size_t>(ms(500) * 2));
    device.pull(heard.data(), static_cast<std::size_t>(ms(500)));
    player.seek(5000);
    EXPECT_EQ(player.positionMs(), 5000);
    device.pull(heard.data(), engine::FadeShape::framesAt(kRate));  // the fade out of what played
    EXPECT_EQ(player.positionMs(), 5000);
    device.pull(heard.data(), static_cast<std::size_t>(ms(500)));
    EXPECT_EQ(player.positionMs(), 5500);

    engine::SourceContext context(kRate);
    const auto offline = engine::openSource(dir / "song.mid", context);
    offline->readOffline();
    ASSERT_EQ(offline->seek(ms(5000)), ms(5000));
    const std::vector<float> there =
        readUpTo(ms(500), [&](float* out, std::size_t n) { return offline->read(out, n); });
    EXPECT_GT(rms(there, 2, 0, ms(500)), kAudible);
    EXPECT_LT(largestLevelDifferenceDb(heard, there), 0.5);
}

// The render's synthesizers load the SoundFont the context's synthesizer found; one removed
// since leaves the render on that synthesizer, which sounds as well.
TEST(GroupRender, ASoundFontRemovedSinceItLoadedLeavesTheOneSynthesizer)
{
    TempDir dir;
    writeBytes(dir / "song.mid", song());
    const auto font = dir / "removed.sf2";
    std::filesystem::copy_file(soundFontInUse(), font);
    const ScopedEnv named(engine::midi::kSoundFontVariable, font.string());
    engine::SourceContext context(kRate);
    const auto realTime = engine::openSource(dir / "song.mid", context);
    const auto offline = engine::openSource(dir / "song.mid", context);
    std::filesystem::remove(font);
    offline->readOffline();
    offline->seek(0);
    const std::vector<float> one = readAll(*realTime), fallen = readAll(*offline);
    ASSERT_EQ(fallen.size(), one.size());
    EXPECT_LT(largestLevelDifferenceDb(fallen, one), 0.5);
}

// A song with enough notes for four groups: a minute of chords on channel 1, beside the part
// under test on channel 2.
Bytes withChords(MidiTrack part)
{
    MidiTrack chords;
    for (int bar = 0; bar < 60; ++bar) {
        for (int k : {0, 4, 7, 11}) chords.noteOn(bar > 0 && k == 0 ? 60 : 0, 0, 48 + k + bar % 5, 80);
        for (int k : {0, 4, 7, 11}) chords.noteOff(k == 0 ? 900 : 0, 0, 48 + k + bar % 5);
    }
    return midiFile(1, kTpq, {chords.endOfTrack(0), part.endOfTrack(0)});
}

// A scale of short notes on channel, after setup, over again for as many notes as asked.
MidiTrack scale(int channel, MidiTrack setup = {}, int notes = 16)
{
    for (int n = 0; n < notes; ++n)
        setup.noteOn(n == 0 ? 0 : 100, channel, 60 + n % 16, 100).noteOff(100, channel, 60 + n % 16);
    return setup;
}

// Notes whose sound depends on one another go to one group.
TEST(NoteGroups, KeepsTogetherNotesThatDependOnOneAnother)
{
    struct Case {
        const char* name;
        MidiTrack part;
        int channel;
    };
    MidiTrack struckUnderPedal;
    struckUnderPedal.controller(0, 1, 64, 127);
    for (int n = 0; n < 16; ++n) struckUnderPedal.noteOn(n == 0 ? 0 : 200, 1, 60, 100).noteOff(50, 1, 60);
    MidiTrack struckWhileHeld;
    for (int n = 0; n < 16; ++n) struckWhileHeld.noteOn(n == 0 ? 0 : 200, 1, 62, 100);
    struckWhileHeld.noteOff(200, 1, 62);
    const Case cases[] = {
        {"drums on channel 10", scale(9), 9},
        {"a drum bank", scale(1, MidiTrack().controller(0, 1, 0, 127)), 1},
        {"mono mode", scale(1, MidiTrack().controller(0, 1, 126, 1)), 1},
        {"legato", scale(1, MidiTrack().controller(0, 1, 68, 127)), 1},
        {"portamento", scale(1, MidiTrack().controller(0, 1, 65, 127)), 1},
        {"a GS rhythm part", scale(3, MidiTrack().sysex(0, kGsReset).sysex(0, kChannel4Rhythm)), 3},
        {"a key struck again under the sustain pedal", struckUnderPedal, 1},
        {"a key struck again while held", struckWhileHeld, 1},
    };
    for (const Case& c : cases) {
        const engine::midi::Song s = songOf(withChords(c.part));
        const NoteGroups groups = engine::midi::planNoteGroups(s);
        ASSERT_EQ(groups.count, NoteGroups::kMost) << c.name;
        std::vector<int> used;
        for (std::size_t i = 0; i < s.events.size(); ++i)
            if ((s.events[i].status & 0x0F) == c.channel && (s.events[i].status & 0xE0) == 0x80)
                used.push_back(groups.groupOfEvent[i]);
        ASSERT_FALSE(used.empty()) << c.name;
        EXPECT_EQ(std::count(used.begin(), used.end(), used.front()), static_cast<long>(used.size())) << c.name;
    }
    // Without any of that, a scale's notes go to several groups: the cases above can tell.
    const engine::midi::Song free = songOf(withChords(scale(1)));
    const NoteGroups groups = engine::midi::planNoteGroups(free);
    std::set<int> used;
    for (std::size_t i = 0; i < free.events.size(); ++i)
        if ((free.events[i].status & 0x0F) == 1) used.insert(groups.groupOfEvent[i]);
    EXPECT_GT(used.size(), 1u);
}

TEST(NoteGroups, OneGroupForAShortSongLittleToRenderOrASinglePart)
{
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"a few notes", midiFile(0, kTpq, {scale(0).endOfTrack(0)})},
        {"a minute of drums alone", midiFile(0, kTpq, {scale(9, {}, 300).endOfTrack(0)})},
        {"five seconds of sixteen notes at once", midiFile(0, kTpq, {[] {
                                                               MidiTrack held;
                                                               for (int key = 0; key < 16; ++key)
                                                                   held.noteOn(0, key % 2, 48 + key, 90);
                                                               for (int key = 0; key < 16; ++key)
                                                                   held.noteOff(key == 0 ? 4800 : 0, key % 2, 48 + key);
                                                               return held.endOfTrack(0);
                                                           }()})},
    };
    for (const Case& c : cases) EXPECT_EQ(engine::midi::planNoteGroups(songOf(c.file)).count, 1) << c.name;
}

}  // namespace
