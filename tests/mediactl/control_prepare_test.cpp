// Files the host has the control prepare: opened on a worker, announced by Prepared, and taken
// at once when the host then puts the name.

#include <QCoreApplication>
#include <QToolButton>
#include <sndfile.h>

#include "automation/runtime_error.h"
#include "control_fixture.h"
#include "midi_builder.h"
#include "mci/contract.h"

namespace mediactltest {
namespace {

using automation::Variant;
namespace dispid = mci::dispid;

class ControlPrepare : public ControlTest {
protected:
    ControlPrepare()
    {
        using testsupport::MidiTrack;
        // 96 ticks a quarter at the default 500 000 us: 192 ticks are one second.
        testsupport::writeBytes(
            dir / "tune.mid",
            testsupport::midiFile(0, 96, {MidiTrack().noteOn(0, 0, 60, 90).noteOff(192, 0, 60).endOfTrack(0)}));
        testsupport::writeSound(dir / "bell.au", {SF_FORMAT_AU | SF_FORMAT_PCM_16, 8000, 1},
                                testsupport::testSignal(4000, 1));
        testsupport::writeText(dir / "notes.wav", "not a sound");
    }

    void prepare(const std::string& path) { control.put(dispid::PrepareFileName, path); }
    // The index-th open held answers, and its answer reaches the UI thread.
    void answer(std::size_t index = 0)
    {
        workers.run(index);
        QCoreApplication::sendPostedEvents();
    }
    // The paths of the Prepared events raised, in order.
    std::vector<std::string> prepared()
    {
        std::vector<std::string> paths;
        for (const RaisedEvent& e : sink.events) {
            if (e.index != mci::event::Prepared) continue;
            EXPECT_EQ(e.args.size(), 1u);
            paths.push_back(automation::toText(e.args.at(0)));
        }
        return paths;
    }
};

TEST_F(ControlPrepare, APreparedFileIsAnnouncedOnceAndTakenWhenItsNameIsPut)
{
    writeWav("tone.wav", 1500);
    const struct {
        const char* name;
        std::int32_t lengthMs;
    } cases[] = {{"tone.wav", 1500}, {"bell.au", 500}, {"tune.mid", 1000}};
    for (const auto& c : cases) {
        const std::string path = drivePath(dir / c.name);
        sink.events.clear();
        prepare(path);
        EXPECT_EQ(control.get(dispid::PrepareFileName), Variant(path));
        EXPECT_TRUE(sink.events.empty()) << "nothing before the file system answers";
        answer();
        EXPECT_EQ(prepared(), std::vector<std::string>{path});
        EXPECT_NE(control.get(dispid::FileName), Variant(path)) << "the open file stays until the host puts the name";

        // Gone from the folder, it is still what the worker opened: the put opens nothing again.
        std::filesystem::remove(dir / c.name);
        open(path);
        EXPECT_EQ(control.get(dispid::FileName), Variant(path));
        EXPECT_EQ(control.get(dispid::Length), Variant(c.lengthMs));
        EXPECT_EQ(control.get(dispid::Position), Variant(0));
        EXPECT_EQ(control.get(dispid::PrepareFileName), Variant(""));
    }
    // And it plays.
    playPause()->click();
    pullMs(250);
    EXPECT_EQ(position(), 250);
}

TEST_F(ControlPrepare, OnlyTheFileAskedForLastIsAnnouncedWhicheverAnswersFirst)
{
    const std::string first = writeWav("first.wav", 300), second = writeWav("second.wav", 700);
    for (std::size_t firstAnswered : {0u, 1u}) {
        sink.events.clear();
        prepare(first);
        prepare(second);
        answer(firstAnswered);
        answer();
        EXPECT_EQ(prepared(), std::vector<std::string>{second})
            << "the first answered " << (firstAnswered ? "last" : "first");
        open(second);
        EXPECT_EQ(control.get(dispid::Length), Variant(700));
    }
    // Preparing nothing abandons the file being prepared.
    sink.events.clear();
    prepare(first);
    prepare("");
    answer();
    EXPECT_TRUE(sink.events.empty());
    EXPECT_EQ(control.get(dispid::PrepareFileName), Variant(""));
}

TEST_F(ControlPrepare, AFileThatFailedToOpenRaisesItsErrorWhenPutAndTheOpenFileStays)
{
    const std::string tone = writeWav("tone.wav", 1500);
    const std::string notes = drivePath(dir / "notes.wav");
    open(tone);
    prepare(notes);
    answer();
    EXPECT_EQ(prepared(), std::vector<std::string>{notes}) << "a failure is an answer too";
    try {
        open(notes);
        ADD_FAILURE() << "no error";
    } catch (const automation::RuntimeError& error) {
        EXPECT_EQ(error.number(), automation::err::InvalidFileFormat);
        EXPECT_NE(error.description().find("notes.wav"), std::string::npos) << error.description();
    }
    EXPECT_EQ(control.get(dispid::FileName), Variant(tone));
    EXPECT_EQ(control.get(dispid::Length), Variant(1500));
}

TEST_F(ControlPrepare, ANameWhoseOpenHasNotAnsweredIsOpenedWhenPutAndItsAnswerDropped)
{
    const std::string tone = writeWav("tone.wav", 1500);
    prepare(tone);
    open(tone);
    EXPECT_EQ(control.get(dispid::FileName), Variant(tone));
    EXPECT_EQ(control.get(dispid::Length), Variant(1500));
    answer();
    EXPECT_TRUE(prepared().empty());
}

// One control at a time, as in the program: two synthesizers loading at once race inside
// FluidSynth's own lazily made state.
TEST(ControlPrepareGone, AWorkerThatAnswersAfterTheControlHasGoneLeavesNothingBehind)
{
    using testsupport::MidiTrack;
    testsupport::TempDir dir;
    testsupport::writeSound(dir / "tone.wav", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
                            testsupport::testSignal(4410, 2));
    testsupport::writeBytes(
        dir / "tune.mid",
        testsupport::midiFile(0, 96, {MidiTrack().noteOn(0, 0, 60, 90).noteOff(192, 0, 60).endOfTrack(0)}));
    const struct {
        const char* name;
        bool answeredFirst;  // whether the worker answers before the control goes
    } cases[] = {{"tone.wav", false}, {"tune.mid", false}, {"tune.mid", true}};
    for (const auto& c : cases) {
        testsupport::HeldWorkers held;
        RecordingSink heard;
        auto control =
            std::make_unique<mediactl::MciWindow>(std::make_unique<engine::ManualOutput>(), nullptr, held.launcher());
        control->advise(&heard);
        control->put(dispid::PrepareFileName, drivePath(dir / c.name));
        if (c.answeredFirst) held.run();
        control.reset();
        if (!c.answeredFirst) held.run();
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(heard.events.empty()) << c.name;
    }
}

}  // namespace
}  // namespace mediactltest
