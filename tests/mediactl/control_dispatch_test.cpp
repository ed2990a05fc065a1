// The control through its dispatch interface: what the host writes and reads back.

#include <QCoreApplication>
#include <QToolButton>
#include <sndfile.h>

#include <cmath>

#include "audio_checks.h"
#include "automation/runtime_error.h"
#include "control_fixture.h"
#include "midi_builder.h"
#include "mci/contract.h"

namespace mediactltest {
namespace {

using automation::RuntimeError;
using automation::Variant;
namespace dispid = mci::dispid;

// frames counts sample frames, one sample per channel, so the channel count does not enter the
// length: 66150 frames at 44100 a second are 1500 ms, in stereo as in mono.
struct LengthCase {
    const char* name;
    int format;
    int rate;
    int channels;
    std::int64_t frames;
    std::int32_t lengthMs;  // whole milliseconds, rounded down
};

// googletest prints a failing parameter through this operator; without it the report would show
// the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const LengthCase& c) { return out << c.name; }

// ControlTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class ControlLength : public ControlTest, public testing::WithParamInterface<LengthCase> {};

TEST_P(ControlLength, OpenReportsNameLengthAndStart)
{
    const LengthCase& c = GetParam();
    testsupport::writeSound(dir / c.name, {c.format, c.rate, c.channels},
                            testsupport::testSignal(c.frames, c.channels));
    const std::string path = drivePath(dir / c.name);

    // Puts the name directly, because the fixture's open() runs the event loop and then clears the
    // sink, which would discard the events checked here.
    control.put(dispid::FileName, path);
    EXPECT_TRUE(sink.positions().empty()) << "the host's put ends before the position is raised";
    QCoreApplication::processEvents();

    EXPECT_EQ(control.get(dispid::FileName), Variant(path));
    EXPECT_EQ(control.get(dispid::Length), Variant(c.lengthMs));
    EXPECT_EQ(control.get(dispid::Position), Variant(0));
    EXPECT_EQ(control.get(dispid::PositionText), Variant("0"));
    // 525 is the mode of an open file that is not playing. The playback tests read 526 while
    // playing, 529 when paused and 524 with no file open.
    EXPECT_EQ(control.get(dispid::Mode), Variant(std::int32_t{525}));
    EXPECT_EQ(sink.arguments(mci::event::StatusUpdate), (std::vector<std::int32_t>{525}));
    // The host's displays follow the new file at once: it stands at its start.
    EXPECT_EQ(sink.positions(), std::vector<std::int32_t>{0}) << "opening raises one PositionChange, at 0";
}

// The frame counts tell rounding down from rounding to nearest: 2756 frames at 11025 a second are
// 249.98 ms and must read 249, and 11039 at 22050 are 500.6 ms and must read 500. The empty file
// is a valid open of length 0, not an error.
INSTANTIATE_TEST_SUITE_P(
    Formats, ControlLength,
    testing::Values(LengthCase{"stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 66150, 1500},
                    LengthCase{"mono8k.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 8000, 1, 20001, 2500},
                    LengthCase{"float22k.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1, 11039, 500},
                    LengthCase{"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 11025, 1, 2756, 249},
                    LengthCase{"empty.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0, 0}),
    [](const auto& info) {
        // A googletest parameter name may hold only letters, digits and underscores, so
        // "stereo.wav" becomes "stereo". A new case needs a dot in its name, since erase throws
        // when find returns npos, and a stem no other case uses.
        std::string name = info.param.name;
        name.erase(name.find('.'));
        return name;
    });

// 100 beats a minute, 96 ticks a beat: a note of two beats, then half a beat to the end.
testsupport::Bytes midiOfOneAndAHalfSeconds()
{
    testsupport::MidiTrack track;
    // The times are ticks since the event before. At 600000 us a beat, 192 ticks are 1200 ms and
    // the last 48 are 300 ms, 1500 in all. At MIDI's default of 500000 us the same ticks would
    // give 1250, so the length also shows that the tempo event is obeyed.
    track.tempo(0, 600000).programChange(0, 0, 19).noteOn(0, 0, 60, 100).noteOff(192, 0, 60).endOfTrack(48);
    return testsupport::midiFile(0, 96, {track});
}

TEST_F(ControlTest, MidiOpensWithItsExactLengthAndPlays)
{
    testsupport::writeBytes(dir / "organ.mid", midiOfOneAndAHalfSeconds());
    const std::string path = drivePath(dir / "organ.mid");
    open(path);
    EXPECT_EQ(control.get(dispid::FileName), Variant(path));
    EXPECT_EQ(control.get(dispid::Length), Variant(1500));
    EXPECT_EQ(control.get(dispid::PositionText), Variant("0"));

    playPause()->click();
    pullMs(500);
    tick();
    EXPECT_EQ(control.get(dispid::PositionText), Variant("500"));
    // Asks for 100 ms more than is left: 500 + 1100 is 1600, but the position must stop at the
    // length, 1500, and the button go back to Play.
    pullMs(1100);
    tick();
    EXPECT_EQ(sink.positions(), (std::vector<std::int32_t>{500, 1500}));
    EXPECT_EQ(playPause()->accessibleName(), "Play");
}

TEST_F(ControlTest, NothingOpenReadsAsEmptyAndZero)
{
    EXPECT_EQ(control.get(dispid::FileName), Variant(""));
    EXPECT_EQ(control.get(dispid::Length), Variant(0));
    EXPECT_EQ(control.get(dispid::Position), Variant(0));
    EXPECT_EQ(control.get(dispid::PositionText), Variant("0"));
}

TEST_F(ControlTest, NameComesBackAsGivenWhateverTheCaseOfTheDrive)
{
    std::string path = writeWav("a.wav", 100);
    // Changes only the letter's case as long as the temporary folder lies on drive c. The file
    // must still be found, and the name must not come back normalised.
    path[0] = 'C';
    open(path);
    EXPECT_EQ(control.get(dispid::FileName), Variant(path));
}

TEST_F(ControlTest, EmptyNameClosesTheFile)
{
    open(writeWav("a.wav", 1000));
    // An empty name is a request to close, not a bad path: the put must not throw, and the old
    // name and length must go.
    open("");
    EXPECT_EQ(control.get(dispid::FileName), Variant(""));
    EXPECT_EQ(control.get(dispid::Length), Variant(0));
}

TEST_F(ControlTest, UnknownIdsAre438AndReadOnlyMembersRefuseWrites)
{
    // Each id is tried both ways. ADD_FAILURE lets the loop go on to the remaining ids, where FAIL
    // would leave the test at the first.
    for (automation::DispId id : {0u, 13u, 16u, 0x8001004Au}) {
        try {
            control.get(id);
            ADD_FAILURE() << "get " << id;
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), automation::err::NotSupported);
        }
        try {
            control.put(id, Variant(1));
            ADD_FAILURE() << "put " << id;
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), automation::err::NotSupported);
        }
    }
    // Position is not in this list because it can be written: a put there seeks.
    for (automation::DispId id : {dispid::Length, dispid::PositionText, dispid::Mode})
        EXPECT_THROW(control.put(id, Variant(5)), RuntimeError) << id;
}

// The volume reads back as put, from before any file to after the next, and quietens the play;
// what is not a number is refused and changes nothing.
TEST_F(ControlTest, VolumeReadsBackAsPutAndHoldsAcrossFiles)
{
    EXPECT_EQ(control.get(dispid::Volume), Variant(1.0));
    control.put(dispid::Volume, Variant(0.5));
    EXPECT_EQ(control.get(dispid::Volume), Variant(0.5));
    open(writeWav("a.wav", 1000));
    EXPECT_EQ(control.get(dispid::Volume), Variant(0.5));
    // An integer is accepted as a volume as well, and is compared below with the double 0.0.
    control.put(dispid::Volume, Variant(std::int32_t{0}));
    open(writeWav("b.wav", 1000));
    EXPECT_EQ(control.get(dispid::Volume), Variant(0.0));
    playPause()->click();
    // Filled with full-scale samples so that a pull that wrote nothing fails the check instead of
    // passing for silence. It holds 4410 stereo frames, 100 ms.
    std::vector<float> played(2 * 4410, 1.0f);
    device->pull(played.data(), 4410);
    EXPECT_TRUE(testsupport::allSilent(played)) << "a file opened after the volume was put to 0 sounded";
    // NaN has a numeric type, so a check of the type alone would let it through.
    for (const Variant& bad : {Variant("loud"), Variant(std::nan(""))})
        EXPECT_THROW(control.put(dispid::Volume, bad), RuntimeError);
    EXPECT_EQ(control.get(dispid::Volume), Variant(0.0));
}

struct BadFileCase {
    const char* what;
    // A plain function pointer, so the lambdas below capture nothing. Each makes its file only
    // when the test runs, since the fixture's folder does not exist yet when the cases are listed.
    std::string (*make)(const testsupport::TempDir& dir);
    int error;
};

std::ostream& operator<<(std::ostream& out, const BadFileCase& c) { return out << c.what; }

class ControlBadFile : public ControlTest, public testing::WithParamInterface<BadFileCase> {};

// A file that cannot be opened leaves the control with what it had, still playing.
TEST_P(ControlBadFile, KeepsTheOpenFilePlaying)
{
    const std::string good = writeWav("good.wav", 3000);
    open(good);
    playPause()->click();
    pullMs(500);
    tick();
    // Counted after the tick, so the events of playing are included and any later growth comes
    // from the failed open.
    const std::size_t raised = sink.events.size();

    const std::string bad = GetParam().make(dir);
    try {
        // The put throws inside open(), before open() clears the sink, so the events counted above
        // are still there to compare.
        open(bad);
        FAIL() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), GetParam().error) << e.description();
        // 53 and 76 name the path they could not find, as the host gave it.
        if (e.number() == automation::err::FileNotFound || e.number() == automation::err::PathNotFound) {
            EXPECT_EQ(e.description(), automation::standardDescription(e.number()) + ": " + bad);
        }
    }

    EXPECT_EQ(control.get(dispid::FileName), Variant(good));
    EXPECT_EQ(control.get(dispid::Length), Variant(3000));
    EXPECT_EQ(sink.events.size(), raised);
    EXPECT_EQ(playPause()->accessibleName(), "Pause");
    // 500 ms before the failed open and 500 after make exactly 1000. A stop, a restart or a fade
    // out in between would show as another position.
    pullMs(500);
    EXPECT_EQ(position(), 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ControlBadFile,
    testing::Values(BadFileCase{"missing", [](const testsupport::TempDir& d) { return drivePath(d / "missing.wav"); },
                                automation::err::FileNotFound},
                    BadFileCase{"not_sound",
                                [](const testsupport::TempDir& d) {
                                    // The file exists and has a sound's extension, so only its
                                    // content can cause the error; otherwise this would repeat the
                                    // "missing" case.
                                    testsupport::writeText(d / "notes.wav", "these are not samples");
                                    return drivePath(d / "notes.wav");
                                },
                                automation::err::InvalidFileFormat},
                    BadFileCase{"not_a_drive_path",
                                [](const testsupport::TempDir&) { return std::string("no drive here"); },
                                automation::err::PathNotFound}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace mediactltest
