// Soak: a thousand files opened in quick succession through the main window, which hosts the
// real media control on the engine's manual output. Good WAV, AU and MIDI files, damaged ones,
// and files that went missing after the list showed them are clicked in random order, many
// while another file plays, with play, pause, stop and seeks by key between. After every step
// the labels show what the control reports, the control's buttons and timer agree with what was
// done to it, and every error has been reported exactly once.
//
// Memory: the suite's AddressSanitizer build runs this test, where LeakSanitizer fails it at exit
// for anything unreachable and the heap in use is compared from after the first opens to the
// end. Descriptors and threads, which no sanitizer sees, are counted in every build.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <sndfile.h>

#include "automation/runtime_error.h"
#include "automation/variant.h"
#include "engine/output.h"
#include "engine/player.h"
#include "forms/control_site.h"
#include "forms/lists.h"
#include "held_workers.h"
#include "hostfs/drives.h"
#include "mci/contract.h"
#include "mediactl/mci_window.h"
#include "listed.h"
#include "midi_builder.h"
#include "recording_reporter.h"
#include "shell/main_window.h"
#include "sound_files.h"

namespace {

namespace dispid = mci::dispid;
using testsupport::MidiTrack;

constexpr int kOpens = 1000;
constexpr unsigned kSeed = 20261222;
// The player always asks the device for this; the manual output grants it.
constexpr int kOutputRate = 44100;
constexpr int kOutputChannels = 2;
constexpr int kKeySeekMs = 1000;  // what Left and Right move the control's position by
// What the heap may grow by for each open: less than anything kept per file would take (a
// source, a decoder, a song, a name in a list), more than what the decode thread may still be
// about to free when the count is taken.
constexpr int kHeapBytesPerOpen = 256;

// The output of the one control the window hosts; set when the window creates it.
engine::ManualOutput* device = nullptr;
// Where that control opens the files clicked: each open runs when the soak says.
testsupport::HeldWorkers workers;

// A file in the listed folder and what clicking it must do.
struct Entry {
    std::string name;
    int error = 0;              // the error reported, 0 when the file opens
    std::int32_t lengthMs = 0;  // the length the control reports once it is open
    std::string copyOf;         // written from this file before each listing, removed after
};

std::int32_t msOf(std::int64_t frames, int rate) { return static_cast<std::int32_t>(frames * 1000 / rate); }

void writeWave(const std::filesystem::path& file, int format, int rate, int channels, std::int32_t ms)
{
    const std::int64_t frames = std::int64_t(ms) * rate / 1000;
    testsupport::writeSound(file, {format, rate, channels}, testsupport::sine(frames, channels, rate, 440));
    ASSERT_EQ(msOf(frames, rate), ms);
}

// The folder's files: every kind the program opens, files it refuses, and files listed but gone.
std::vector<Entry> writeFolder(const std::filesystem::path& folder)
{
    using namespace testsupport;
    writeWave(folder / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1200);
    writeWave(folder / "voice.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, 700);
    writeWave(folder / "phone.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000, 1, 500);
    writeWave(folder / "bell.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 8000, 1, 600);
    writeWave(folder / "chime.au", SF_FORMAT_AU | SF_FORMAT_FLOAT, 48000, 2, 400);
    // 96 ticks a quarter at the default 500 000 us: 192 ticks are one second.
    writeBytes(
        folder / "tune.mid",
        midiFile(0, 96, {MidiTrack().programChange(0, 0, 11).noteOn(0, 0, 64, 100).noteOff(192, 0, 64).endOfTrack(0)}));
    // Half a second of quarters at 500 000 us, then 250 ms more at twice the speed.
    writeBytes(
        folder / "song.mid",
        midiFile(1, 480,
                 {MidiTrack().tempo(0, 500'000).tempo(480, 250'000).endOfTrack(0),
                  MidiTrack().noteOn(0, 1, 60, 90).controller(240, 1, 7, 80).noteOff(720, 1, 60).endOfTrack(0)}));

    writeText(folder / "notes.wav", "a shopping list, not a sound");
    writeBytes(folder / "empty.au", {});
    writeBytes(folder / "header.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1});
    std::filesystem::copy_file(folder / "tone.wav", folder / "cut.wav");
    std::filesystem::resize_file(folder / "cut.wav", 30);  // ends inside the format chunk

    using automation::err::FileNotFound;
    using automation::err::InvalidFileFormat;
    return {
        {"tone.wav", 0, 1200, ""},
        {"voice.wav", 0, 700, ""},
        {"phone.wav", 0, 500, ""},
        {"bell.au", 0, 600, ""},
        {"chime.au", 0, 400, ""},
        {"tune.mid", 0, 1000, ""},
        {"song.mid", 0, 750, ""},
        {"notes.wav", InvalidFileFormat, 0, ""},
        {"empty.au", InvalidFileFormat, 0, ""},
        {"header.mid", InvalidFileFormat, 0, ""},
        {"cut.wav", InvalidFileFormat, 0, ""},
        {"gone.wav", FileNotFound, 0, "voice.wav"},
        {"gone.au", FileNotFound, 0, "bell.au"},
        {"gone.mid", FileNotFound, 0, "tune.mid"},
    };
}

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// Bytes held on the heap, where AddressSanitizer's allocator counts them (the suite's
// sanitizer build); nullopt elsewhere.
std::optional<std::size_t> heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return std::nullopt;
#endif
}

std::size_t entriesIn(const char* folder)
{
    const std::filesystem::directory_iterator it(folder);
    return static_cast<std::size_t>(std::distance(begin(it), end(it)));
}

// The threads of this process once those that are ending have gone: FluidSynth loads a
// SoundFont's samples with OpenMP, whose workers end after the loading thread has been joined.
std::size_t threadsOnceSettled()
{
    std::size_t count = entriesIn("/proc/self/task");
    for (int polls = 0, steady = 0; polls < 300 && steady < 5; ++polls) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::size_t now = entriesIn("/proc/self/task");
        steady = now == count ? steady + 1 : 0;
        count = now;
    }
    return count;
}

// What the soak did, for its closing line.
struct Tally {
    int opened = 0, refused = 0, missing = 0, opensWhilePlaying = 0, reported = 0;
    int plays = 0, pauses = 0, stops = 0, seeks = 0, ticks = 0;
    std::int64_t framesPulled = 0;
};

class Soak {
public:
    Soak(const std::filesystem::path& folder, std::vector<Entry> entries)
        : folder_(folder), entries_(std::move(entries)), sounds_(hostfs::hostDrives().toDrivePath(folder))
    {
        form_.show();
        site_ = form_.findChild<forms::ControlSite*>(QStringLiteral("MciMidi"));
        files_ = form_.findChild<forms::FileListBox*>(QStringLiteral("Filelist"));
        playPause_ = site_->control().findChild<QToolButton*>(QStringLiteral("playPause"));
        stop_ = site_->control().findChild<QToolButton*>(QStringLiteral("stop"));
        trackbar_ = site_->control().findChild<QSlider*>(QStringLiteral("trackbar"));
        timer_ = site_->control().findChild<QTimer*>(QStringLiteral("positionTimer"));
        auto* combo = form_.findChild<QComboBox*>(QStringLiteral("Combo1"));
        // From no item chosen, "All Sound Files" is four presses down.
        for (int i = 0; i < 4; ++i) QTest::keyClick(combo, Qt::Key_Down);
    }

    const std::vector<Entry>& entries() const { return entries_; }
    const Tally& tally() const { return tally_; }

    // Lists the folder anew with the missing files present, then removes them, so that the
    // list shows files that are gone when they are clicked.
    void relist()
    {
        for (const Entry& e : entries_)
            if (!e.copyOf.empty()) std::filesystem::copy_file(folder_ / e.copyOf, folder_ / e.name);
        auto* dirs = form_.findChild<forms::DirListBox*>(QStringLiteral("DirList"));
        dirs->setPath(sounds_);
        ASSERT_TRUE(testsupport::listedTogether(*dirs, *files_));
        for (const Entry& e : entries_)
            if (!e.copyOf.empty()) std::filesystem::remove(folder_ / e.name);
        ASSERT_EQ(files_->count(), static_cast<int>(entries_.size()));
    }

    void click(const Entry& entry)
    {
        const auto found = files_->findItems(QString::fromStdString(entry.name), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << entry.name;
        files_->scrollToItem(found[0]);
        const bool wasPlaying = playing_;
        tally_.opensWhilePlaying += wasPlaying;
        QTest::mouseClick(files_->viewport(), Qt::LeftButton, {}, files_->visualItemRect(found[0]).center());
        // The control's worker opens the file, and its answer reaches the window.
        workers.runAll();
        QCoreApplication::sendPostedEvents();

        if (entry.error == 0) {
            ++tally_.opened;
            open_ = sounds_ + "\\" + entry.name;
            lengthMs_ = entry.lengthMs;
            playing_ = false;  // a new file stops the old sound and stands at its start
            replaced();
            EXPECT_EQ(position(), 0);
        } else {
            ++(entry.error == automation::err::FileNotFound ? tally_.missing : tally_.refused);
            // Reported once, with its number and the file's name; the open file plays on, as
            // checkAgreement sees from the play button.
            EXPECT_EQ(reporter_.reports.size(), 1u);
            if (!reporter_.reports.empty()) {
                EXPECT_EQ(reporter_.reports.back().number(), entry.error);
                EXPECT_NE(reporter_.reports.back().description().find(entry.name), std::string::npos)
                    << reporter_.reports.back().description();
            }
            tally_.reported += static_cast<int>(reporter_.reports.size());
            reporter_.reports.clear();
        }
        checkAgreement();
    }

    // Play or pause with the control's own button; nothing happens while no file is open.
    void playOrPause()
    {
        const std::int32_t before = position();
        playPause_->click();
        if (open_.empty()) {
            EXPECT_FALSE(playPause_->isEnabled());
        } else if (playing_) {
            ++tally_.pauses;
            playing_ = false;
        } else {
            ++tally_.plays;
            playing_ = true;
            // From the end, play starts over.
            EXPECT_EQ(position(), before == lengthMs_ ? 0 : before);
        }
        checkAgreement();
    }

    void stop()
    {
        stop_->click();
        if (open_.empty()) return checkAgreement();
        ++tally_.stops;
        playing_ = false;
        replaced();
        EXPECT_EQ(position(), 0);
        EXPECT_EQ(label("lbltime"), QStringLiteral("0"));
        checkAgreement();
    }

    // Left, Right or Home on the trackbar: a second back, a second on, or the start.
    void seek(Qt::Key key)
    {
        const std::int32_t before = position();
        QTest::keyClick(trackbar_, key);
        if (!open_.empty()) {
            ++tally_.seeks;
            replaced();
            const std::int32_t target =
                key == Qt::Key_Home
                    ? 0
                    : std::clamp(before + (key == Qt::Key_Left ? -kKeySeekMs : kKeySeekMs), 0, lengthMs_);
            EXPECT_EQ(position(), target);
            EXPECT_EQ(trackbar_->value(), target);
            // A seek raises PositionChange, which the time label shows.
            EXPECT_EQ(label("lbltime"), QString::fromStdString(automation::numberText(target / 1000.0)));
        }
        checkAgreement();
    }

    // The device plays ms milliseconds (a multiple of 10: whole frames at 44.1 kHz), then the
    // control's timer ticks once.
    void playFor(int ms)
    {
        const std::int32_t before = position();
        const bool wasPlaying = playing_;
        std::vector<float> block(device->bufferFrames() * kOutputChannels);
        for (std::int64_t left = std::int64_t(ms) * kOutputRate / 1000; left > 0;) {
            const auto frames = static_cast<std::size_t>(std::min<std::int64_t>(left, device->bufferFrames()));
            device->pull(block.data(), frames);
            tally_.framesPulled += static_cast<std::int64_t>(frames);
            left -= static_cast<std::int64_t>(frames);
        }
        ASSERT_TRUE(QMetaObject::invokeMethod(timer_, "timeout", Qt::DirectConnection));
        ++tally_.ticks;
        // A sound replaced while it was heard fades out first, a fade that the position does
        // not count.
        const int fadedOut = fadeOutAhead_ && ms > 0 ? engine::kFadeMs : 0;
        fadeOutAhead_ = fadeOutAhead_ && ms == 0;
        if (wasPlaying) {
            // Exact on the manual output; at the end play stops there.
            const std::int32_t expected = std::min(before + ms - fadedOut, lengthMs_);
            EXPECT_EQ(position(), expected);
            if (expected == lengthMs_) {
                playing_ = false;
                EXPECT_EQ(label("lbltime"), QString::fromStdString(automation::numberText(lengthMs_ / 1000.0)));
            }
        } else if (!open_.empty()) {
            // Paused or stopped: no further than a pause's fade-out.
            EXPECT_GE(position(), before);
        }
        // After a tick the timer runs exactly while the file plays.
        EXPECT_EQ(timer_->isActive(), playing_);
        if (ms > 0) heard_ = playing_;
        checkAgreement();
    }

private:
    QString label(const char* name) { return form_.findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    std::int32_t position() { return automation::toInt32(site_->get(dispid::Position)); }

    // The labels show the file the control has open and its length; the control's buttons,
    // trackbar and tip agree with it and with what was done to it.
    void checkAgreement()
    {
        // Errors of a click are taken off as they are checked: any other is unexpected.
        for (const auto& error : reporter_.reports) ADD_FAILURE() << "reported: " << error.description();
        reporter_.reports.clear();
        const std::string name = automation::toText(site_->get(dispid::FileName));
        const std::int32_t length = automation::toInt32(site_->get(dispid::Length));
        EXPECT_EQ(name, open_);
        EXPECT_EQ(label("lblfile").toStdString(), name);
        EXPECT_EQ(site_->control().toolTip().toStdString(), name);
        if (open_.empty()) {
            EXPECT_EQ(label("lbltottime"), QString());
            EXPECT_FALSE(playPause_->isEnabled());
            return;
        }
        EXPECT_EQ(length, lengthMs_);
        EXPECT_EQ(label("lbltottime").toStdString(), automation::numberText(length / 1000.0));
        EXPECT_EQ(trackbar_->maximum(), length);
        const std::int32_t at = position();
        EXPECT_GE(at, 0);
        EXPECT_LE(at, length);
        EXPECT_EQ(playPause_->accessibleName(), playing_ ? QStringLiteral("Pause") : QStringLiteral("Play"));
    }

    std::filesystem::path folder_;
    std::vector<Entry> entries_;
    std::string sounds_;  // the folder in drive form
    RecordingReporter reporter_;
    Form1 form_;
    forms::ControlSite* site_;
    forms::FileListBox* files_;
    QToolButton* playPause_;
    QToolButton* stop_;
    QSlider* trackbar_;
    QTimer* timer_;

    // What the control must show, from what was done to it.
    std::string open_;
    std::int32_t lengthMs_ = 0;
    bool playing_ = false;
    // The device played sound at the end of the last pull (a pause fades out in the next).
    bool heard_ = false;
    // A seek, a stop or another file came while the sound was heard: the next pull starts
    // with its fade out.
    bool fadeOutAhead_ = false;
    void replaced() { fadeOutAhead_ = fadeOutAhead_ || heard_; }
    Tally tally_;
};

}  // namespace

TEST(Soak, AThousandOpensKeepTheWindowAndTheControlInAgreement)
{
    testsupport::TempDir root;
    std::filesystem::create_directories(root / "sounds");
    // The working directory holds no speaker frames: the stored ones are shown.
    std::filesystem::current_path(root.path());
    Soak soak(root / "sounds", writeFolder(root / "sounds"));
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const auto& entries = soak.entries();
    soak.relist();

    // The same state whenever memory, descriptors and threads are counted: the first file open
    // and played a moment, so that the decode thread has taken the open and dropped the file
    // before, then stopped.
    // The event loop runs between the user's actions, as it does in the program: what the
    // window's workers deliver (the speaker's frames) arrives there.
    auto settle = [&] {
        soak.click(entries.front());
        soak.playOrPause();
        soak.playFor(100);
        soak.stop();
        QCoreApplication::processEvents();
    };
    // Every file once first, so that whatever is made on first use (the SoundFont, the device
    // and its ring) is there before they are counted.
    for (const Entry& e : entries) soak.click(e);
    settle();
    const std::size_t descriptors = entriesIn("/proc/self/fd");
    const std::size_t threads = threadsOnceSettled();
    const std::optional<std::size_t> heap = heapInUse();

    std::mt19937 random(kSeed);
    auto chance = [&](int percent) { return std::uniform_int_distribution<int>(1, 100)(random) <= percent; };
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    int opens = static_cast<int>(entries.size()) + 1;
    for (int step = 0; opens < kOpens - 1; ++step) {
        SCOPED_TRACE("step " + std::to_string(step) + ", seed " + std::to_string(kSeed));
        if (step % 50 == 49) soak.relist();
        // Most files are opened while another plays.
        if (chance(60)) soak.playOrPause();
        soak.click(entries[pick(entries.size())]);
        ++opens;
        for (std::size_t action = pick(5); action > 0; --action) {
            switch (pick(8)) {
            case 0:
            case 1:
            case 2: soak.playFor(10 * std::uniform_int_distribution<int>(0, 40)(random)); break;
            case 3:
            case 4: soak.playOrPause(); break;
            case 5: soak.stop(); break;
            case 6: soak.seek(chance(50) ? Qt::Key_Right : Qt::Key_Left); break;
            case 7: soak.seek(Qt::Key_Home); break;
            }
        }
        QCoreApplication::processEvents();
        if (testing::Test::HasFailure()) break;  // the trace above says where
    }
    settle();
    ++opens;
    EXPECT_EQ(opens, kOpens);
    EXPECT_EQ(entriesIn("/proc/self/fd"), descriptors) << "every file closed that was opened";
    EXPECT_EQ(entriesIn("/proc/self/task"), threads) << "no thread left behind";
    // Nothing kept from one file to the next: the heap within a few bytes an open of where it was.
    const std::optional<std::size_t> heapAtEnd = heapInUse();
    const auto heapGrowth =
        heap && heapAtEnd ? static_cast<std::int64_t>(*heapAtEnd) - static_cast<std::int64_t>(*heap) : 0;
    EXPECT_LT(heapGrowth, std::int64_t{kHeapBytesPerOpen} * kOpens);

    const Tally& t = soak.tally();
    EXPECT_EQ(t.reported, t.refused + t.missing);
    EXPECT_GT(t.opensWhilePlaying, 0);
    EXPECT_GT(t.missing, 0);
    std::cout << "soak: " << opens << " opens (" << t.opened << " opened, " << t.refused << " refused, " << t.missing
              << " missing; " << t.opensWhilePlaying << " while playing), " << t.plays << " plays, " << t.pauses
              << " pauses, " << t.stops << " stops, " << t.seeks << " seeks, " << t.ticks << " ticks, "
              << t.framesPulled * 1000 / kOutputRate << " ms played, " << t.reported << " errors reported";
    if (heap) std::cout << "; heap " << *heap << " bytes after the first opens, " << heapGrowth << " more at the end";
    std::cout << "\n";
    std::filesystem::current_path(std::filesystem::temp_directory_path());
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Form1 hosts the real control, on a manual output the soak pulls by hand.
    forms::ControlSite::registerClass(mci::kClassName, [](QWidget* parent) -> forms::HostedControl* {
        auto output = std::make_unique<engine::ManualOutput>();
        device = output.get();
        return new mediactl::MciWindow(std::move(output), parent, workers.launcher());
    });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
