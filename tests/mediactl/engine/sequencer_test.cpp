// The sequencer's seeking: chasing programs and controllers, no hanging notes, ended tracks
// that play again, and sources of one context taking turns on the shared synthesizer.

#include <gtest/gtest.h>

#include <cmath>

#include "audio_checks.h"
#include "engine/source.h"
#include "midi/synth.h"
#include "midi_builder.h"
#include "sound_files.h"
#include "sources/source_context_impl.h"

namespace {

using namespace testsupport;

constexpr int kRate = 44100;
constexpr std::uint16_t kTpq = 480;  // at the default 120 bpm, 960 ticks a second
constexpr std::int64_t ms(std::int64_t t) { return t * kRate / 1000; }

engine::SourceContext& context()
{
    static engine::SourceContext shared(kRate);
    return shared;
}

std::vector<float> readFrames(engine::Source& source, std::int64_t frames)
{
    std::vector<float> out(static_cast<std::size_t>(frames * 2));
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(frames)) {
        const std::size_t got = source.read(out.data() + done * 2, std::min<std::size_t>(1000, frames - done));
        if (got == 0) break;
        done += got;
    }
    out.resize(done * 2);
    return out;
}

std::vector<float> readAll(engine::Source& source) { return readFrames(source, source.lengthFrames() + 1); }

class Sequencer : public testing::Test {
protected:
    std::unique_ptr<engine::Source> open(const Bytes& bytes)
    {
        const auto file = dir_ / ("song" + std::to_string(++count_) + ".mid");
        writeBytes(file, bytes);
        return engine::openSource(file, context());
    }
    fluid_synth_t* synth() { return (*engine::implOf(context()).midiSynth())->get(); }

    // The chorus and the reverb modulate their delays with oscillators that run on from the
    // synth's start and restart on a seek, so with them on, a seek and straight play differ
    // in those oscillators' phase (about 1 % of the peak). Comparisons sample by sample switch
    // both off; SeekChasesWithEffectsOnToTheSameLoudness compares with them on.
    struct EffectsOff {
        explicit EffectsOff(fluid_synth_t* s) : synth(s)
        {
            fluid_synth_chorus_on(synth, -1, 0);
            fluid_synth_reverb_on(synth, -1, 0);
        }
        ~EffectsOff()
        {
            fluid_synth_chorus_on(synth, -1, 1);
            fluid_synth_reverb_on(synth, -1, 1);
        }
        fluid_synth_t* synth;
    };

private:
    TempDir dir_;
    int count_ = 0;
};

// Flute with volume, pan and a pitch bend set at the start; one note at 0.1 s, then a chord
// from 2 s to 2.5 s; the end at 3 s.
Bytes chaseSong(bool withSetup)
{
    MidiTrack t;
    if (withSetup) t.programChange(0, 0, 73).controller(0, 0, 7, 80).controller(0, 0, 10, 20).pitchBend(0, 0, 9500);
    return midiFile(0, kTpq,
                    {t.noteOn(96, 0, 72, 100)
                         .noteOff(192, 0, 72)
                         .noteOn(1632, 0, 60, 110)
                         .noteOn(0, 0, 64, 110)
                         .noteOff(480, 0, 60)
                         .noteOff(0, 0, 64)
                         .endOfTrack(480)});
}

TEST_F(Sequencer, SeekChasesProgramsAndControllers)
{
    const EffectsOff sampleExact(synth());
    auto straight = open(chaseSong(true));
    const auto reference = readAll(*straight);
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(ms(3000) * 2));

    auto sought = open(chaseSong(true));
    const std::int64_t target = ms(1500) + 17;  // not on a synth block boundary
    ASSERT_EQ(sought->seek(target), target);
    int volume = 0, pan = 0, bend = 0;
    fluid_synth_get_cc(synth(), 0, 7, &volume);
    fluid_synth_get_cc(synth(), 0, 10, &pan);
    fluid_synth_get_pitch_bend(synth(), 0, &bend);
    EXPECT_EQ(volume, 80);
    EXPECT_EQ(pan, 20);
    EXPECT_EQ(bend, 9500);
    EXPECT_EQ(fluid_preset_get_num(fluid_synth_get_channel_preset(synth(), 0)), 73);

    const auto after = readAll(*sought);
    ASSERT_EQ(after.size(), reference.size() - static_cast<std::size_t>(target * 2));
    const std::int64_t chord = ms(2000) - target;
    EXPECT_LT(rms(after, 2, 0, chord), kSilence);
    EXPECT_GT(rms(after, 2, chord, chord + ms(400)), kAudible);
    EXPECT_LT(maxDifference(after, 0, reference, target, ms(1000), 2), kSameRender * peak(reference));

    // Without the setup the same chord sounds different: the comparison above can tell.
    auto plain = open(chaseSong(false));
    const auto unset = readAll(*plain);
    EXPECT_GT(maxDifference(unset, ms(2000), reference, ms(2000), ms(400), 2), kOtherRender * peak(reference));
}

TEST_F(Sequencer, SeekChasesWithEffectsOnToTheSameLoudness)
{
    auto straight = open(chaseSong(true));
    const auto reference = readAll(*straight);
    auto sought = open(chaseSong(true));
    const std::int64_t target = ms(1500);
    sought->seek(target);
    const auto after = readAll(*sought);
    auto plain = open(chaseSong(false));
    const auto unset = readAll(*plain);
    const double expected = rms(reference, 2, ms(2000), ms(2500));
    EXPECT_NEAR(rms(after, 2, ms(2000) - target, ms(2500) - target), expected, expected * 0.02);
    // Without the setup the chord sounds elsewhere: the pan to the left shows in the right
    // channel's loudness, whatever the SoundFont's instruments sound like.
    const double right = channelRms(reference, 2, 1, ms(2000), ms(2500));
    EXPECT_GT(std::abs(channelRms(unset, 2, 1, ms(2000), ms(2500)) - right), right * 0.1);
}

TEST_F(Sequencer, SeekIntoANoteDoesNotStrikeIt)
{
    auto source = open(chaseSong(true));
    source->seek(ms(2200));  // the chord has been sounding for 0.2 s
    const auto audio = readAll(*source);
    EXPECT_LT(rms(audio, 2, 0, ms(700)), kSilence);
}

TEST_F(Sequencer, NothingHangsUnderSustainAfterASeek)
{
    // The pedal goes down at the start and up only at the end: a note struck at 0.1 s rings
    // until then in straight play, but a seek past it leaves silence.
    const Bytes song = midiFile(0, kTpq,
                                {MidiTrack()
                                     .controller(0, 0, 64, 127)
                                     .noteOn(96, 0, 60, 120)
                                     .noteOff(96, 0, 60)
                                     .controller(2688, 0, 64, 0)
                                     .endOfTrack(0)});
    auto straight = open(song);
    const auto ringing = readAll(*straight);
    EXPECT_GT(rms(ringing, 2, ms(1000), ms(1500)), kAudible);

    straight->seek(ms(300));
    int sustain = 0;
    fluid_synth_get_cc(synth(), 0, 64, &sustain);
    EXPECT_EQ(sustain, 127);  // the pedal is chased like any controller
    const auto afterSeek = readAll(*straight);
    EXPECT_LT(rms(afterSeek, 2, 0, ms(1000)), kSilence);
}

TEST_F(Sequencer, SeekingBackPlaysATrackThatHadEnded)
{
    // Track 1 plays at the start and ends at 0.5 s; track 2 plays at 2 s and ends at 3 s.
    const Bytes song = midiFile(1, kTpq,
                                {MidiTrack().noteOn(0, 0, 67, 110).noteOff(384, 0, 67).endOfTrack(96),
                                 MidiTrack().noteOn(1920, 1, 48, 110).noteOff(480, 1, 48).endOfTrack(480)});
    auto source = open(song);
    const auto first = readFrames(*source, ms(500));
    readFrames(*source, ms(2300));  // past the end of track 1
    ASSERT_EQ(source->seek(0), 0);
    const auto again = readFrames(*source, ms(500));
    EXPECT_GT(rms(again, 2, 0, ms(400)), kAudible);
    EXPECT_LT(maxDifference(again, 0, first, 0, ms(500), 2), kSameRender * peak(first));
}

TEST_F(Sequencer, SeekClampsToTheSongAndReadsEndThere)
{
    auto source = open(chaseSong(true));
    std::vector<float> block(200);
    EXPECT_EQ(source->seek(-50), 0);
    EXPECT_EQ(source->seek(source->lengthFrames() + 1000), source->lengthFrames());
    EXPECT_EQ(source->read(block.data(), 100), 0u);
    EXPECT_EQ(source->seek(source->lengthFrames() - 10), source->lengthFrames() - 10);
    EXPECT_EQ(source->read(block.data(), 100), 10u);
}

TEST_F(Sequencer, SourcesOfOneContextTakeTurnsOnTheSynth)
{
    // Each source, read after the other, picks up where it was with its own programs.
    const EffectsOff sampleExact(synth());
    auto a = open(chaseSong(true));
    const auto aAlone = readAll(*a);
    a->seek(0);
    MidiTrack notes;
    notes.programChange(0, 0, 30);
    for (int i = 0; i < 80; ++i) notes.noteOn(i == 0 ? 0 : 8, 0, 40 + i % 12, 120).noteOff(40, 0, 40 + i % 12);
    auto b = open(midiFile(0, kTpq, {notes.endOfTrack(0)}));  // a note every 50 ms

    std::vector<float> aTurns;
    for (int turn = 0; turn < 6; ++turn) {
        const auto part = readFrames(*a, ms(500));
        aTurns.insert(aTurns.end(), part.begin(), part.end());
        EXPECT_GT(rms(readFrames(*b, ms(100)), 2, 0, ms(100)), kAudible);
    }
    ASSERT_EQ(aTurns.size(), aAlone.size());
    // Each turn starts afresh from where the source was: only notes sounding across a turn
    // are lost, so compare where none sound (the chord, struck at 2 s, lies inside one turn).
    EXPECT_LT(maxDifference(aTurns, ms(2000), aAlone, ms(2000), ms(500), 2), kSameRender * peak(aAlone));
}

}  // namespace
