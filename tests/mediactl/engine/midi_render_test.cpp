// What the engine plays of a MIDI file, read for a device or offline, follows what the
// fluidsynth command renders from the same file and SoundFont (the tests' own, or the one
// MELLORIN_TEST_SOUNDFONT names), 50 ms window by window: no window silent where fluidsynth
// sounds, none sounding where it is silent, and the levels close. Short notes are what drum
// machines and trackers write: ended on the tick they start, one tick later, 5 ms later;
// FluidSynth sounds each for its minimum note length.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "audio_checks.h"
#include "engine/source.h"
#include "midi/synth.h"
#include "midi_builder.h"
#include "sound_files.h"
#include "test_environment.h"

extern char** environ;

namespace {

using namespace testsupport;

constexpr int kRate = 44100;
constexpr std::int64_t kWindowFrames = kRate / 20;  // 50 ms
// At this tempo and division a tick is a millisecond.
constexpr std::uint16_t kTicksPerQuarter = 480;
constexpr std::uint32_t kTempo = 480000;
// Where one render sounds and the other is quieter than this (in dB), or both sound this far
// apart, the window differs. A note's onset and end come at most one synthesizer block (1.5 ms)
// apart in the two players, which moves a window's level by up to 2 dB at its edges.
constexpr double kMaxLevelDifferenceDb = 3;

// Renders midi through the fluidsynth command, as a user would: its own player, its defaults
// but for the engine's gain.
std::vector<float> fluidsynthRender(const std::filesystem::path& midi, const std::filesystem::path& wav)
{
    const std::string out = wav.string(), font = soundFontInUse().string(), in = midi.string();
    std::vector<std::string> args = {"fluidsynth",
                                     "-ni",
                                     "-q",
                                     "-r",
                                     std::to_string(kRate),
                                     "-O",
                                     "float",
                                     "-T",
                                     "wav",
                                     "-g",
                                     std::to_string(engine::midi::MidiSynth::kGain),
                                     "-F",
                                     out,
                                     font,
                                     in};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, "fluidsynth", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot run fluidsynth (Debian package fluidsynth)");
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("fluidsynth failed on " + in);
    return readSound(wav);
}

// Read as the player reads it for a device, or for an offline render (on groups of notes).
std::vector<float> engineRender(const std::filesystem::path& midi, bool offline)
{
    static engine::SourceContext context(kRate);
    const auto source = engine::openSource(midi, context);
    if (offline) source->readOffline();
    std::vector<float> out(static_cast<std::size_t>(source->lengthFrames() * 2));
    std::size_t done = 0;
    while (const std::size_t got =
               source->read(out.data() + done * 2, std::min<std::size_t>(4096, out.size() / 2 - done)))
        done += got;
    out.resize(done * 2);
    return out;
}

double db(double rms) { return 20 * std::log10(std::max(rms, kSilence)); }

struct Comparison {
    std::int64_t windows = 0;
    std::int64_t fluidSounds = 0;       // windows where fluidsynth sounds
    std::int64_t engineSilent = 0;      // of those, where the engine does not
    std::int64_t engineOnlySounds = 0;  // windows where only the engine sounds
    std::int64_t differ = 0;            // windows whose levels differ by more than allowed
    double worstDb = 0;                 // the largest level difference where either sounds
    double fluidPeak = 0, enginePeak = 0;
};

// Over the song's length (fluidsynth may go on for the last voices' release).
Comparison compare(const std::vector<float>& fluid, const std::vector<float>& engine)
{
    Comparison c;
    c.fluidPeak = peak(fluid);
    c.enginePeak = peak(engine);
    const auto frames = static_cast<std::int64_t>(engine.size() / 2);
    for (std::int64_t from = 0; from < frames; from += kWindowFrames, ++c.windows) {
        const std::int64_t to = std::min(from + kWindowFrames, frames);
        const double f = rms(fluid, 2, from, to), e = rms(engine, 2, from, to);
        const bool fs = f > kAudible, es = e > kAudible;
        c.fluidSounds += fs;
        c.engineSilent += fs && !es;
        c.engineOnlySounds += es && !fs;
        if (!fs && !es) continue;
        const double apart = std::abs(db(f) - db(e));
        c.worstDb = std::max(c.worstDb, apart);
        c.differ += apart > kMaxLevelDifferenceDb;
    }
    return c;
}

struct RenderCase {
    const char* name;
    Bytes file;
};

std::ostream& operator<<(std::ostream& out, const RenderCase& c) { return out << c.name; }

MidiTrack tempoTrack() { return MidiTrack().tempo(0, kTempo); }

// A drum pattern on the drum channel and a melodic line beside it, every note of length ticks:
// sixteen hits 125 ms apart, kick and snare alternating, hi-hat on each.
Bytes shortNotes(std::uint32_t length)
{
    MidiTrack drums = tempoTrack(), lead;
    lead.programChange(0, 0, 1);
    for (int hit = 0; hit < 16; ++hit) {
        const std::uint32_t gap = hit == 0 ? 0 : 125 - length;
        drums.noteOn(gap, 9, hit % 2 ? 38 : 36, 110)
            .noteOn(0, 9, 42, 90)
            .noteOff(length, 9, hit % 2 ? 38 : 36)
            .noteOff(0, 9, 42);
        lead.noteOn(gap, 0, 60 + hit % 5 * 2, 100).noteOff(length, 0, 60 + hit % 5 * 2);
    }
    return midiFile(1, kTicksPerQuarter, {drums.endOfTrack(500), lead.endOfTrack(500)});
}

// Type 1, four tracks: chords under a sustain pedal with volume and pan, a bass with pitch
// bends, a lead whose notes end as the next starts, and drums ended on the tick they start;
// a tempo change halfway.
Bytes song()
{
    MidiTrack conductor = tempoTrack();
    conductor.tempo(2000, 400000).endOfTrack(2000);
    MidiTrack chords;
    chords.programChange(0, 1, 4).controller(0, 1, 7, 90).controller(0, 1, 10, 30);
    for (int bar = 0; bar < 4; ++bar) {
        const int root = 48 + bar * 5 % 12;
        chords.controller(bar == 0 ? 0 : 10, 1, 64, 127);
        for (int k : {0, 4, 7}) chords.noteOn(0, 1, root + k, 80);
        chords.noteOff(600, 1, root).noteOff(0, 1, root + 4).noteOff(0, 1, root + 7).controller(350, 1, 64, 0);
        chords.controller(30, 1, 7, 70 + bar * 10);
    }
    MidiTrack bass;
    bass.programChange(0, 2, 2);
    for (int n = 0; n < 16; ++n)
        bass.noteOn(n == 0 ? 0 : 10, 2, 36 + n % 4 * 3, 100)
            .pitchBend(120, 2, 8192 + n % 3 * 1000)
            .noteOff(120, 2, 36 + n % 4 * 3);
    MidiTrack lead;
    lead.programChange(0, 3, 3);
    for (int n = 0; n < 24; ++n) lead.noteOn(n == 0 ? 100 : 0, 3, 72 + n * 7 % 12, 90).noteOff(160, 3, 72 + n * 7 % 12);
    MidiTrack drums;
    for (int n = 0; n < 32; ++n)
        drums.noteOn(n == 0 ? 0 : 125, 9, n % 4 == 2 ? 38 : 36, 120).noteOff(0, 9, n % 4 == 2 ? 38 : 36);
    return midiFile(
        1, kTicksPerQuarter,
        {conductor, chords.endOfTrack(200), bass.endOfTrack(200), lead.endOfTrack(200), drums.endOfTrack(300)});
}

// Twenty seconds of a band (chords, bass, lead, drums), enough notes for an offline render to
// share them among synthesizers (the songs above render on one).
Bytes band()
{
    MidiTrack chords = tempoTrack(), bass, lead, drums;
    chords.programChange(0, 1, 48);
    bass.programChange(0, 2, 33);
    lead.programChange(0, 3, 0);
    for (int bar = 0; bar < 10; ++bar) {
        const int root = 48 + bar * 5 % 12;
        for (int k : {0, 4, 7}) chords.noteOn(0, 1, root + k, 70);
        chords.noteOff(1990, 1, root).noteOff(0, 1, root + 4).noteOff(0, 1, root + 7);
        chords.controller(10, 1, 7, 80 + bar * 4);
        for (int beat = 0; beat < 4; ++beat) {
            const bool first = beat == 0 && bar == 0;
            const int low = root - 12 + beat % 2 * 7, high = root + 12 + beat * 2;
            bass.noteOn(first ? 0 : 20, 2, low, 100).noteOff(480, 2, low);
            lead.noteOn(first ? 0 : 10, 3, high, 90)
                .noteOff(240, 3, high)
                .noteOn(0, 3, high + 2, 80)
                .noteOff(250, 3, high + 2);
            const int drum = beat % 2 ? 38 : 36;
            drums.noteOn(first ? 0 : 440, 9, drum, 110).noteOn(0, 9, 42, 80).noteOff(60, 9, drum).noteOff(0, 9, 42);
        }
    }
    return midiFile(1, kTicksPerQuarter,
                    {chords.endOfTrack(0), bass.endOfTrack(0), lead.endOfTrack(0), drums.endOfTrack(0)});
}

const RenderCase kCases[] = {
    {"same_tick", shortNotes(0)},
    {"one_tick", shortNotes(1)},
    {"five_ms", shortNotes(5)},
    {"song", song()},
    {"band", band()},
};

class FluidSynthRender : public testing::TestWithParam<RenderCase> {};

TEST_P(FluidSynthRender, TheEngineSoundsWhereFluidSynthDoes)
{
    TempDir dir;
    const auto midi = dir / "song.mid";
    writeBytes(midi, GetParam().file);
    const std::vector<float> fluid = fluidsynthRender(midi, dir / "fluidsynth.wav");
    for (const bool offline : {false, true}) {
        const char* read = offline ? "offline" : "real time";
        const std::vector<float> engine = engineRender(midi, offline);
        const Comparison c = compare(fluid, engine);
        std::printf(
            "%s, %s: %lld windows of 50 ms, fluidsynth sounds in %lld, the engine is silent in %lld of those "
            "and sounds alone in %lld; levels differ by %.2f dB at most (%lld beyond %.0f dB); peaks %.3f "
            "(fluidsynth) and %.3f (engine)\n",
            GetParam().name, read, static_cast<long long>(c.windows), static_cast<long long>(c.fluidSounds),
            static_cast<long long>(c.engineSilent), static_cast<long long>(c.engineOnlySounds), c.worstDb,
            static_cast<long long>(c.differ), kMaxLevelDifferenceDb, c.fluidPeak, c.enginePeak);
        ASSERT_GE(fluid.size(), engine.size()) << "fluidsynth plays the whole song";
        EXPECT_GT(c.fluidSounds, c.windows / 4) << read;
        EXPECT_EQ(c.engineSilent, 0) << read;
        EXPECT_EQ(c.engineOnlySounds, 0) << read;
        EXPECT_EQ(c.differ, 0) << read;
    }
}

INSTANTIATE_TEST_SUITE_P(Songs, FluidSynthRender, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

}  // namespace
