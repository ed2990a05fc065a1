// MIDI files through openSource, rendered by the real FluidSynth with the tests' SoundFont:
// formats and lengths, sound where notes play and silence where none do, bad files.

#include <gtest/gtest.h>

#include <cmath>

#include "audio_checks.h"
#include "automation/runtime_error.h"
#include "engine/source.h"
#include "midi/synth.h"
#include "midi_builder.h"
#include "scoped_env.h"
#include "sound_files.h"
#include "sources/source_context_impl.h"

namespace {

using namespace testsupport;

constexpr int kRate = 44100;

// One context for the whole run, so the SoundFont is loaded once, as the program does.
engine::SourceContext& context()
{
    // Built on the first call and kept until the program ends, so tests share its synthesizer. A
    // test that needs another rate, another SoundFont or a fresh count makes a context of its own.
    static engine::SourceContext shared(kRate);
    return shared;
}

// Reads until the source returns 0 frames. A read may fill less than the block, so only the got *
// 2 samples it reported are kept; the rest of the block is stale.
std::vector<float> readAll(engine::Source& source)
{
    std::vector<float> all;
    std::vector<float> block(4096 * 2);
    while (std::size_t got = source.read(block.data(), 4096))
        all.insert(all.end(), block.begin(), block.begin() + static_cast<long>(got * 2));
    return all;
}

// The source is opened in the shared context unless the test passes another. The name matters only
// to the cases that check extensions or descriptions.
std::unique_ptr<engine::Source> open(const TempDir& dir, const std::string& name, const Bytes& bytes,
                                     engine::SourceContext& in = context())
{
    writeBytes(dir / name, bytes);
    return engine::openSource(dir / name, in);
}

// 120 bpm, 480 ticks per quarter: 960 ticks a second.
constexpr std::uint16_t kTpq = 480;
// Milliseconds to frames. Multiplying first keeps times under a second from becoming 0: ms(550) is
// 550 * 44100 / 1000 = 24255.
constexpr std::int64_t ms(std::int64_t t) { return t * kRate / 1000; }

// The synthesizer's gain lifts General MIDI towards the level of recordings as far as it can
// without a note passing full scale: with the General MIDI SoundFont the program installs
// (timgm6mb-soundfont), its loudest note, String Ensemble 1 at key 63 with velocity, volume and
// expression at 127, peaks within two decibels below full scale (FluidSynth's default gain left
// it 4.5 dB below).
TEST(MidiSource, TheLoudestGeneralMidiNotePeaksJustBelowFullScale)
{
    const std::filesystem::path generalMidi = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!std::filesystem::exists(generalMidi))
        GTEST_SKIP() << generalMidi << " is missing (Debian package timgm6mb-soundfont)";
    // Set before the context exists, and with a context of its own, because the shared one may
    // already hold the tests' SoundFont and a context loads its font once.
    ScopedEnv font("MELLORIN_SOUNDFONT", generalMidi.string());
    engine::SourceContext own(kRate);
    TempDir dir;
    MidiTrack strings;
    strings.tempo(0, 500'000).programChange(0, 0, 48).controller(0, 0, 7, 127).controller(0, 0, 11, 127);
    // One second of note and one second after it, so the peak is taken over attack, hold and
    // release.
    strings.noteOn(0, 0, 63, 127).noteOff(960, 0, 63).endOfTrack(960);
    auto source = open(dir, "strings.mid", midiFile(0, kTpq, {strings}), own);
    const double top = peak(readAll(*source));
    EXPECT_LE(top, 1.0);
    // 10^(-2/20) is about 0.794, so a peak passes from just above 0.794 up to 1.0.
    EXPECT_GT(top, std::pow(10.0, -2.0 / 20))
        << "more than two decibels below full scale: " << 20 * std::log10(top) << " dBFS";
}

TEST(MidiSource, IsStereoAtTheContextRateWithTheFileLength)
{
    TempDir dir;
    // A quarter of 250,000 microseconds gives 1920 ticks a second, so 960 + 960 ticks last 1000
    // ms. The tempo stands in the first track and the notes in the second: at the default tempo
    // the length would come out as 2000 ms.
    const Bytes file = midiFile(1, kTpq,
                                {MidiTrack().tempo(0, 250'000).endOfTrack(0),
                                 MidiTrack().noteOn(0, 0, 60, 100).noteOff(960, 0, 60).endOfTrack(960)});
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The same song bare, inside a RIFF wrapper, and under a sound file's extension: all three
    // must give the same format and length.
    for (const Case& c : {Case{"plain.mid", file}, Case{"wrapped.rmi", rmid(file)}, Case{"misnamed.wav", file}}) {
        auto source = open(dir, c.name, c.bytes);
        EXPECT_EQ(source->format(), (engine::AudioFormat{kRate, 2})) << c.name;
        EXPECT_EQ(source->lengthMs(), 1000) << c.name;
        EXPECT_EQ(source->lengthFrames(), kRate) << c.name;
        // Two samples a frame. Reading stops exactly at the stated length, with no tail added for
        // the release.
        EXPECT_EQ(readAll(*source).size(), static_cast<std::size_t>(kRate * 2)) << c.name;
    }
}

TEST(MidiSource, RendersAtTheRateOfItsContext)
{
    TempDir dir;
    engine::SourceContext slow(22050);
    // Without a tempo event MIDI's default of 120 bpm holds, so 960 ticks are one second, or 22050
    // frames here.
    auto source = open(dir, "tune.mid",
                       midiFile(0, kTpq, {MidiTrack().noteOn(0, 0, 60, 100).noteOff(960, 0, 60).endOfTrack(0)}), slow);
    EXPECT_EQ(source->format(), (engine::AudioFormat{22050, 2}));
    EXPECT_EQ(source->lengthFrames(), 22050);
    const auto audio = readAll(*source);
    EXPECT_EQ(audio.size(), 22050u * 2);
    // The first half second, well inside the note.
    EXPECT_GT(rms(audio, 2, 0, 11025), kAudible);
}

TEST(MidiSource, SoundsWhereNotesPlayAndIsSilentWhereNoneDo)
{
    TempDir dir;
    // A note from 0.5 s to 1 s, nothing from there to 4 s.
    auto source = open(dir, "tune.mid",
                       midiFile(0, kTpq, {MidiTrack().noteOn(480, 0, 67, 110).noteOff(480, 0, 67).endOfTrack(2880)}));
    // 480 + 480 + 2880 ticks are 3840, or four seconds.
    const auto audio = readAll(*source);
    ASSERT_EQ(audio.size(), static_cast<std::size_t>(ms(4000) * 2));
    EXPECT_LT(rms(audio, 2, 0, ms(500)), kSilence);  // nothing has played yet
    // Measured 50 ms inside each end of the note, so that its onset and release do not weigh on
    // the level.
    EXPECT_GT(rms(audio, 2, ms(550), ms(950)), kAudible);
    EXPECT_LT(rms(audio, 2, ms(3500), ms(4000)), 1e-4);  // release and reverb have died away
}

TEST(MidiSource, ANoteStartsWithinOneSynthBlockOfItsFrame)
{
    TempDir dir;
    // Tick 1 of 480 per half second: 45.9375 frames, event frame 46.
    auto source =
        open(dir, "tune.mid", midiFile(0, kTpq, {MidiTrack().noteOn(1, 0, 60, 127).noteOff(480, 0, 60).endOfTrack(0)}));
    const auto audio = readAll(*source);
    // Asked of the shared context, the one the source was opened in, so this is the block size of
    // the synthesizer that played the note.
    const int block = (*engine::implOf(context()).midiSynth())->blockFrames();
    const std::int64_t first = firstSound(audio, 2, kSilence);
    // The note may not sound before its event frame, and must be heard less than two blocks after
    // it: with blocks of 64 frames, for instance, 46 to 173 would pass.
    EXPECT_GE(first, 46);
    EXPECT_LT(first, 46 + 2 * block);
}

TEST(MidiSource, RendersTheSameEveryTime)
{
    TempDir dir;
    const Bytes file = midiFile(0, kTpq,
                                {MidiTrack()
                                     .programChange(0, 0, 19)
                                     .noteOn(0, 0, 60, 100)
                                     .noteOn(100, 0, 64, 90)
                                     .noteOff(700, 0, 60)
                                     .noteOff(0, 0, 64)
                                     .endOfTrack(200)});
    auto a = open(dir, "a.mid", file);
    auto b = open(dir, "b.mid", file);
    // The first source is read to its end before the second starts, so voices or reverb left in
    // the shared synthesizer would show up as a difference.
    const auto first = readAll(*a);
    const auto second = readAll(*b);
    ASSERT_EQ(first.size(), second.size());
    // The allowed difference scales with the peak; the renders need not match bit for bit.
    EXPECT_LT(maxDifference(first, 0, second, 0, static_cast<std::int64_t>(first.size() / 2), 2),
              kSameRender * peak(first));
    // Two silent renders would also agree, so the sound itself is checked.
    EXPECT_GT(rms(first, 2, 0, ms(500)), kAudible);
}

TEST(MidiSource, TheSoundFontIsLoadedOncePerContext)
{
    TempDir dir;
    engine::SourceContext own(kRate);
    auto a = open(dir, "a.mid", midiFile(0, kTpq, {MidiTrack().endOfTrack(10)}), own);
    // Kept to compare after the second open: the same pointer means the synthesizer was not
    // rebuilt.
    fluid_synth_t* synth = (*engine::implOf(own).midiSynth())->get();
    auto b = open(dir, "b.mid", midiFile(0, kTpq, {MidiTrack().endOfTrack(20)}), own);
    EXPECT_EQ((*engine::implOf(own).midiSynth())->get(), synth);
    // FluidSynth stacks the fonts it loads, so a second load into the same synthesizer would make
    // this 2.
    EXPECT_EQ(fluid_synth_sfcount(synth), 1);
}

struct BadMidiCase {
    const char* name;
    Bytes bytes;
    const char* descriptionHas;
};

// Each case is written as tune.mid, the name the expected descriptions mention.
class BadMidiFile : public testing::TestWithParam<BadMidiCase> {};

TEST_P(BadMidiFile, RaisesInvalidFileFormat)
{
    TempDir dir;
    try {
        open(dir, "tune.mid", GetParam().bytes);
        // Reached only if openSource returned. An exception of another type is not caught below
        // and fails the test as well.
        FAIL() << "opened";
    } catch (const automation::RuntimeError& e) {
        EXPECT_EQ(e.number(), 321);
        EXPECT_NE(e.description().find(GetParam().descriptionHas), std::string::npos) << e.description();
    }
}

// A track's bare events without their chunk header, so that a case below can put a false header
// before them: it declares 200 bytes, far more than follow.
const Bytes kSomeTrack = MidiTrack().noteOn(0, 0, 60, 100).noteOff(96, 0, 60).endOfTrack(0).events();

// The type 2 file is well formed and refused for its kind. The others break at different depths: a
// track longer than the file, a header cut after its first four bytes, and a RIFF wrapper of the
// MIDI form with no data chunk inside.
INSTANTIATE_TEST_SUITE_P(
    Files, BadMidiFile,
    testing::Values(
        BadMidiCase{"track_past_its_end", midiHeader(0, 1, 96) + Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 200} + kSomeTrack,
                    "Invalid file format: tune.mid is a damaged MIDI file: track 1 runs past the end of the file"},
        BadMidiCase{"type_2", midiFile(2, 96, {MidiTrack().endOfTrack(0)}),
                    "Invalid file format: MIDI files of type 2 (sequences of separate songs) cannot be played"},
        BadMidiCase{"header_only", Bytes{'M', 'T', 'h', 'd'}, "Invalid file format: tune.mid is a damaged MIDI file"},
        BadMidiCase{"rmid_without_data", riffChunk("RIFF", Bytes{'R', 'M', 'I', 'D'}),
                    "Invalid file format: tune.mid is a RIFF MIDI file that holds no MIDI data"}),
    [](const testing::TestParamInfo<BadMidiCase>& info) { return std::string(info.param.name); });

}  // namespace
