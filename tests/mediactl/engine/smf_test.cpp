// The Standard MIDI File reader and the tempo map: what files mean, what lengths they have,
// and every malformed file rejected with a reason.

#include <gtest/gtest.h>

#include "automation/runtime_error.h"
#include "midi/smf.h"
#include "midi/song.h"
#include "midi_builder.h"

namespace {

using namespace testsupport;
using engine::midi::makeSong;
using engine::midi::readSmf;

// Builds MIDI files in memory as bytes and compares what comes out of the reader and the song
// builder with values worked out by hand. Bytes go through readSmf, which yields tracks of events
// at absolute ticks, and then through makeSong, which merges the tracks and turns ticks into
// frames at kRate. Length and event tests take the whole path through song(), while the reader and
// rejection tests stop after readSmf. The frame numbers expected below hold for this rate alone,
// so changing it means working them out again.
constexpr int kRate = 44100;

// Both steps return a result that take() unwraps. A rejected file makes take() throw, so a broken
// fixture ends the test with the reader's reason instead of an empty song.
engine::midi::Song song(const Bytes& file)
{
    return makeSong(readSmf(file, "song.mid").take(), kRate, "song.mid").take();
}

// One file with its expected length in two units that round differently: milliseconds are cut
// down, frames go to the nearest. Neither number can therefore be derived from the other.
struct LengthCase {
    const char* name;
    Bytes file;
    std::int32_t ms;
    std::int64_t frames;
};

class SmfLength : public testing::TestWithParam<LengthCase> {};

TEST_P(SmfLength, IsTheTimeOfTheLastEvent)
{
    // makeSong fills in both lengths, so nothing has to be played or rendered to check them.
    const auto s = song(GetParam().file);
    EXPECT_EQ(s.lengthMs, GetParam().ms);
    EXPECT_EQ(s.lengthFrames, GetParam().frames);
}

// The three arguments are delta times, each counted from the event before, as a MIDI track stores
// them. oneNote(0, 480, 4800) releases the key at tick 480 and ends the track at tick 5280, which
// is 11 quarters or 5.5 s at the default tempo.
MidiTrack oneNote(std::uint32_t on, std::uint32_t off, std::uint32_t end)
{
    return MidiTrack().noteOn(on, 0, 60, 100).noteOff(off, 0, 60).endOfTrack(end);
}

// With tempo changes the length is a sum over stretches. In the tempo_changes case 96 ticks at 1 s
// per quarter and 96 at 0.25 s make 1.25 s, or 55125 frames. In the conductor case 480 ticks at
// 0.4 s and 960 at 0.6 s per quarter make 1.6 s, though the tempos stand in another track than the
// note. SMPTE divisions fix the tick's length by themselves, so the tempo event in the 25 fps case
// must change nothing: 1234 ticks stay 1234 ms, and 54419.4 frames round to 54419.
INSTANTIATE_TEST_SUITE_P(
    Files, SmfLength,
    testing::Values(
        // 120 bpm by default: 480 ticks per quarter are half a second.
        LengthCase{"type0_default_tempo", midiFile(0, 480, {oneNote(0, 480, 480)}), 1000, 44100},
        LengthCase{"end_of_track_after_last_note_counts", midiFile(0, 480, {oneNote(0, 480, 4800)}), 5500, 242550},
        LengthCase{"tempo_changes",
                   midiFile(0, 96,
                            {MidiTrack()
                                 .tempo(0, 1'000'000)
                                 .noteOn(0, 0, 60, 90)
                                 .tempo(96, 250'000)
                                 .noteOff(96, 0, 60)
                                 .endOfTrack(0)}),
                   1250, 55125},
        LengthCase{"two_tempos_at_one_tick_the_later_wins",
                   midiFile(0, 100, {MidiTrack().tempo(0, 2'000'000).tempo(0, 100'000).endOfTrack(100)}), 100, 4410},
        LengthCase{
            "type1_conductor_track_times_every_track",
            midiFile(1, 480, {MidiTrack().tempo(0, 400'000).tempo(480, 600'000).endOfTrack(0), oneNote(0, 1440, 0)}),
            1600, 70560},
        LengthCase{"type1_tempo_in_a_later_track_applies_to_earlier_ones",
                   midiFile(1, 480, {oneNote(0, 960, 0), MidiTrack().tempo(480, 1'000'000).endOfTrack(0)}), 1500,
                   66150},
        // One tick is 166.67 ms: 166 ms rounded down, 7350 frames rounded to nearest.
        LengthCase{"milliseconds_round_down", midiFile(0, 3, {MidiTrack().endOfTrack(1)}), 166, 7350},
        LengthCase{"smpte_25fps_40_ticks_is_a_millisecond_a_tick",
                   midiFile(0, smpteDivision(25, 40), {MidiTrack().tempo(0, 100'000).endOfTrack(1234)}), 1234, 54419},
        LengthCase{"smpte_24fps", midiFile(0, smpteDivision(24, 4), {MidiTrack().endOfTrack(96)}), 1000, 44100},
        LengthCase{"smpte_30fps", midiFile(0, smpteDivision(30, 80), {MidiTrack().endOfTrack(1200)}), 500, 22050},
        // 29 is 29.97 (30000/1001) frames per second: 300 frames of 100 ticks last exactly
        // 10.01 s, 10 frames 333.67 ms.
        LengthCase{"smpte_2997fps_300_frames", midiFile(0, smpteDivision(29, 100), {MidiTrack().endOfTrack(30000)}),
                   10010, 441441},
        LengthCase{"smpte_2997fps_third", midiFile(0, smpteDivision(29, 100), {MidiTrack().endOfTrack(1000)}), 333,
                   14715},
        LengthCase{"rmid_wrapper_is_the_same_song", rmid(midiFile(0, 480, {oneNote(0, 480, 480)})), 1000, 44100},
        LengthCase{"rmid_with_other_chunks_first",
                   rmid(midiFile(0, 480, {oneNote(0, 480, 480)}), {riffChunk("LIST", {'I', 'N', 'F', 'O', 'x'})}), 1000,
                   44100},
        LengthCase{"empty_track", midiFile(0, 480, {MidiTrack().endOfTrack(0)}), 0, 0}),
    [](const testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

// Checks the path from delta times to frames and the status bytes together, on a channel other
// than 0 so that a lost channel number would show.
TEST(SmfEvents, LandOnTheirExactFrames)
{
    // Tempo 1 s per quarter, 10 ticks per quarter: tick n is at n * 4410 frames.
    const auto s =
        song(midiFile(1, 10,
                      {MidiTrack().tempo(0, 1'000'000).endOfTrack(0),
                       MidiTrack().programChange(0, 2, 40).noteOn(3, 2, 64, 80).noteOff(7, 2, 64).endOfTrack(0)}));
    // Tempo and end-of-track events shape the timing and the length but are not handed on as song
    // events, which leaves the program change, the note on and the note off.
    ASSERT_EQ(s.events.size(), 3u);
    EXPECT_EQ(s.events[0].frame, 0);
    // The low four bits of a status byte carry the channel: 0xC0 for a program change plus channel
    // 2.
    EXPECT_EQ(s.events[0].status, 0xC2);
    EXPECT_EQ(s.events[1].frame, 3 * 4410);
    EXPECT_EQ(s.events[1].status, 0x92);
    // Deltas add up within a track: 3 ticks and then 7 more put the note off at tick 10.
    EXPECT_EQ(s.events[2].frame, 10 * 4410);
    EXPECT_EQ(s.events[2].status, 0x82);
}

// The synthesizer gets one merged list, so the order at equal times has to be settled. The keys
// differ from note to note and thus name the event in the result.
TEST(SmfEvents, TracksMergeInTimeOrderAndTrackOrderAtEqualTimes)
{
    const auto s =
        song(midiFile(1, 96,
                      {MidiTrack().noteOn(10, 0, 60, 1).noteOn(10, 0, 61, 1).endOfTrack(0),
                       MidiTrack().noteOn(5, 1, 70, 1).noteOn(5, 1, 71, 1).noteOn(10, 1, 72, 1).endOfTrack(0)}));
    // Track 1 has keys 60 and 61 at ticks 10 and 20; track 2 has 70, 71 and 72 at ticks 5, 10 and
    // 20. At ticks 10 and 20 the earlier track goes first, which gives 70, 60, 71, 61, 72.
    std::vector<int> keys;
    for (const auto& e : s.events) keys.push_back(e.data1);
    EXPECT_EQ(keys, (std::vector<int>{70, 60, 71, 61, 72}));
}

// Running status lets a message leave out its status byte when it equals the one before. The same
// events are written both ways and must give equal songs.
TEST(SmfEvents, RunningStatusReadsAsFullMessages)
{
    // The sequence repeats the note-on status, changes to controllers, repeats that, and changes
    // back, so both kept and renewed statuses occur. The last note on has velocity 0, which MIDI
    // treats as a release.
    auto track = [](bool running) {
        return MidiTrack()
            .runningStatus(running)
            .noteOn(0, 3, 60, 100)
            .noteOn(10, 3, 64, 100)
            .noteOn(0, 3, 67, 100)
            .controller(5, 3, 7, 90)
            .controller(0, 3, 10, 30)
            .noteOn(20, 3, 60, 0)
            .endOfTrack(0);
    };
    const Bytes withRunning = midiFile(0, 96, {track(true)});
    const Bytes without = midiFile(0, 96, {track(false)});
    // Proves that the builder really left bytes out; with two identical files the comparison below
    // would say nothing.
    ASSERT_LT(withRunning.size(), without.size());
    const auto a = song(withRunning);
    const auto b = song(without);
    // Fixing the count at six keeps two equally incomplete songs from passing, and the next check
    // makes it valid to index both lists with one counter.
    ASSERT_EQ(a.events.size(), 6u);
    ASSERT_EQ(a.events.size(), b.events.size());
    for (std::size_t i = 0; i < a.events.size(); ++i) {
        EXPECT_EQ(a.events[i].frame, b.events[i].frame);
        EXPECT_EQ(a.events[i].status, b.events[i].status);
        EXPECT_EQ(a.events[i].data1, b.events[i].data1);
        EXPECT_EQ(a.events[i].data2, b.events[i].data2);
    }
}

TEST(SmfEvents, SysexKeepsItsBytesWithoutTheClosingF7)
{
    // GM System On, then an F7 escape (carries nothing a synthesizer needs) and a message cut
    // off without F7; only the first reaches the song.
    const Bytes gmOn{0x7E, 0x7F, 0x09, 0x01, 0xF7};
    // The escape is written raw: delta 0, then F7, a length of 2 and two bytes. Its length has to
    // be honoured, or the reader would take F8 and FA for events of the track.
    const auto s = song(midiFile(0, 96,
                                 {MidiTrack()
                                      .sysex(0, gmOn)
                                      .raw(vlq(0) + Bytes{0xF7, 0x02, 0xF8, 0xFA})
                                      .sysex(0, {0x43, 0x10})
                                      .noteOn(1, 0, 60, 1)
                                      .endOfTrack(0)}));
    // What remains is the complete system exclusive message and the note that follows the dropped
    // ones, which shows that reading went on behind them.
    ASSERT_EQ(s.events.size(), 2u);
    EXPECT_EQ(s.events[0].status, 0xF0);
    // An event holds only an offset; the message bytes lie in a buffer of the song and are looked
    // up through sysexAt.
    const auto stored = engine::midi::sysexAt(s.sysexBytes, s.events[0].sysexOffset);
    const Bytes kept(stored.begin(), stored.end());
    // The leading F0 is kept as the event's status and not among these bytes.
    EXPECT_EQ(kept, (Bytes{0x7E, 0x7F, 0x09, 0x01}));
    EXPECT_EQ(s.events[1].status, 0x90);
}

TEST(SmfReader, SkipsWhatItNeedNotRead)
{
    // Unknown chunks, other meta events, a longer header, bytes after the end of a track and a
    // header promising more tracks than there are.
    Bytes header = chunk("MThd", {0, 1, 0, 5, 0, 96, 0xAA, 0xBB});
    // The three bytes after the end of the track would be a note on cut short. Reading them as an
    // event would get the file rejected, so the file is accepted only if the reader stops at the
    // end-of-track event.
    const Bytes track1 = chunk("MTrk", MidiTrack()
                                           .meta(0, 0x03, {'P', 'i', 'a', 'n', 'o'})
                                           .noteOn(0, 0, 60, 100)
                                           .noteOff(96, 0, 60)
                                           .endOfTrack(0)
                                           .raw({0x00, 0x90, 0x40})
                                           .events());
    const Bytes track2 = chunk("MTrk", MidiTrack().noteOn(0, 1, 50, 100).endOfTrack(192).events());
    const auto smf = readSmf(header + chunk("XFIH", {1, 2, 3}) + track1 + chunk("junk", {}) + track2, "x.mid").take();
    // The header announces five tracks, but the count comes from the track chunks found.
    ASSERT_EQ(smf.tracks.size(), 2u);
    EXPECT_EQ(smf.tracks[0].size(), 3u);  // note on, note off, end of track
    // Ticks are already absolute here, and the end of the track is kept as the last event because
    // it counts for the length.
    EXPECT_EQ(smf.tracks[1].back().tick, 192u);
}

// A malformed file and a fragment of the message it must cause. The fragment ties the case to its
// own fault, so a rejection for some other reason fails.
struct RejectCase {
    const char* name;
    Bytes file;
    const char* reasonHas;
};

class SmfReject : public testing::TestWithParam<RejectCase> {};

TEST_P(SmfReject, WithAReason)
{
    // Stops at readSmf, so the refusal has to come from the reader and not from makeSong.
    try {
        (void)readSmf(GetParam().file, "tune.mid").take();
        FAIL() << "read";
    } catch (const automation::RuntimeError& e) {
        EXPECT_EQ(e.number(), 321);
        // Finding the prefix at position 0 means that the description starts with it; the
        // particular reason follows.
        EXPECT_EQ(e.description().rfind("Invalid file format: ", 0), 0u) << e.description();
        EXPECT_NE(e.description().find(GetParam().reasonHas), std::string::npos) << e.description();
    }
}

// Bare events without a chunk header, so that a case can put a correct or a false length in front
// of them.
const Bytes kTrack = MidiTrack().noteOn(0, 0, 60, 100).noteOff(96, 0, 60).endOfTrack(0).events();

// Most cases break one rule and leave the rest well formed. The track past the end states 256
// bytes and brings only the few of kTrack. A system exclusive message cancels running status, so
// the 0x3C after it has no message to join. A delta time may take four bytes at most, and four
// bytes of 0x81 all announce another one. The meta event states 127 bytes and has one.
INSTANTIATE_TEST_SUITE_P(
    Files, SmfReject,
    testing::Values(
        RejectCase{"not_midi", Bytes{'h', 'e', 'l', 'l', 'o'}, "tune.mid is not a MIDI file"},
        RejectCase{"header_cut_short", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}, "header is incomplete"},
        RejectCase{"header_length_below_six", chunk("MThd", {0, 0, 0, 1}) + chunk("MTrk", kTrack),
                   "header is incomplete"},
        RejectCase{"type_2", midiFile(2, 96, {MidiTrack().endOfTrack(0), MidiTrack().endOfTrack(0)}),
                   "MIDI files of type 2 (sequences of separate songs) cannot be played"},
        RejectCase{"unknown_type", midiFile(7, 96, {MidiTrack().endOfTrack(0)}), "unknown type (7)"},
        RejectCase{"zero_division", midiFile(0, 0, {MidiTrack().endOfTrack(0)}), "time division"},
        RejectCase{"smpte_23fps", midiFile(0, smpteDivision(23, 10), {MidiTrack().endOfTrack(0)}),
                   "23 frames per second"},
        RejectCase{"smpte_no_ticks", midiFile(0, smpteDivision(25, 0), {MidiTrack().endOfTrack(0)}), "ticks per frame"},
        RejectCase{"no_tracks", midiHeader(0, 1, 96), "holds no tracks"},
        RejectCase{"track_past_end_of_file",
                   midiHeader(1, 2, 96) + chunk("MTrk", kTrack) + Bytes{'M', 'T', 'r', 'k', 0, 0, 1, 0} + kTrack,
                   "track 2 runs past the end of the file"},
        RejectCase{"data_without_status", midiFile(0, 96, {MidiTrack().raw({0x00, 0x3C, 0x40}).endOfTrack(0)}),
                   "belong to no message"},
        RejectCase{"running_status_broken_by_sysex",
                   midiFile(0, 96, {MidiTrack().noteOn(0, 0, 60, 1).sysex(0, {0x7E, 0xF7}).raw({0x00, 0x3C, 0x40})}),
                   "belong to no message"},
        RejectCase{"status_where_data_belongs", midiFile(0, 96, {MidiTrack().raw({0x00, 0x90, 0x3C, 0x90})}),
                   "missing data byte"},
        RejectCase{"event_cut_off", midiFile(0, 96, {MidiTrack().raw({0x00, 0x90, 0x3C})}), "ends in the middle"},
        RejectCase{"delta_of_five_bytes",
                   midiFile(0, 96, {MidiTrack().raw({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 1, 1})}),
                   "ends in the middle"},
        RejectCase{"meta_longer_than_track", midiFile(0, 96, {MidiTrack().raw({0x00, 0xFF, 0x01, 0x7F, 'a'})}),
                   "runs past its end"},
        RejectCase{"sysex_longer_than_track", midiFile(0, 96, {MidiTrack().raw({0x00, 0xF0, 0x05, 0x7E})}),
                   "runs past its end"},
        RejectCase{"system_message_in_track", midiFile(0, 96, {MidiTrack().raw({0x00, 0xF8}).endOfTrack(0)}),
                   "system message"},
        RejectCase{"rmid_without_data", riffChunk("RIFF", Bytes{'R', 'M', 'I', 'D'} + riffChunk("LIST", {1, 2})),
                   "holds no MIDI data"},
        RejectCase{"rmid_data_past_end", Bytes{'R', 'I', 'F', 'F', 20,  0,    0, 0, 'R', 'M', 'I',
                                               'D', 'd', 'a', 't', 'a', 0xFF, 0, 0, 0,   'M', 'T'},
                   "runs past the end of the file"}),
    [](const testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

}  // namespace
