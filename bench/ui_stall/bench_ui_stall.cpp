// bench_ui_stall: how long the UI thread is held by any one event over a scripted session in
// the main window hosting the real media control (SDL's dummy driver unless SDL_AUDIODRIVER
// says otherwise; the SoundFont the control finds, MELLORIN_SOUNDFONT or the packaged one):
// enter a folder of 100,000 files (75,000 shown), then a folder of sounds, open a WAV, an AU, a
// MIDI file and an 8 MiB MIDI file, play, seek, stop; with stallfs at hand (root or /dev/fuse)
// also enter the 100,000 files on a volume that answers each stat in 0.4 ms and gives no entry
// types, for 3 s (not with --local). Each step is a user's action delivered as an event; the next comes once the
// window has settled. Every event the application delivers at the top level is timed
// (QApplication::notify). Prints one JSON object per line: the longest event and the median of
// all events over the session, then the longest of each step.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <sndfile.h>

#include "forms/control_site.h"
#include "forms/error_boundary.h"
#include "forms/lists.h"
#include "hostfs/drives.h"
#include "midi_builder.h"
#include "shell/main_window.h"
#include "sound_files.h"
#include "private_mounts.h"
#include "stall_mount.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Times every event delivered at the top level, charged to the step under way.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (depth_++ > 0 || step_.empty()) {
            const bool done = QApplication::notify(receiver, event);
            --depth_;
            return done;
        }
        const auto start = Clock::now();
        const bool done = QApplication::notify(receiver, event);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        --depth_;
        times_.push_back(ms);
        Longest& longest = longestOf_[step_];
        if (ms > longest.ms) longest = {ms, std::to_string(int(event->type()))};
        return done;
    }

    void beginStep(const std::string& name)
    {
        step_ = name;
        if (std::find(steps_.begin(), steps_.end(), name) == steps_.end()) steps_.push_back(name);
    }
    void endSession() { step_.clear(); }

    struct Longest {
        double ms = 0;
        std::string eventType;
    };
    std::vector<double> times_;
    std::vector<std::string> steps_;
    std::map<std::string, Longest> longestOf_;

private:
    int depth_ = 0;
    std::string step_;
};

// A report would wait for its OK: the session says what went wrong and goes on.
class PrintingReporter : public forms::ErrorReporter {
public:
    void report(const automation::RuntimeError& error) override
    {
        std::fprintf(stderr, "bench_ui_stall: %s\n", forms::reportText(error).c_str());
    }
};

void print(const std::string& name, double value, const std::string& work)
{
    std::printf("{\"name\": \"%s\", \"unit\": \"ms\", \"value\": %.2f, \"work\": \"%s\"}\n", name.c_str(), value,
                work.c_str());
    std::fflush(stdout);
}

// 100,000 empty files, three in four of them sounds by name.
void makeBigFolder(const fs::path& dir)
{
    static const char* extensions[] = {".wav", ".mid", ".au", ".txt"};
    fs::create_directories(dir);
    for (int i = 0; i < 100000; ++i) std::ofstream(dir / ("Track " + std::to_string(i) + extensions[i % 4]));
}

// About 8 MiB of notes, one a tick, running status: a long song of a million notes.
testsupport::Bytes eightMiBMidi()
{
    testsupport::MidiTrack track;
    track.runningStatus(true).programChange(0, 0, 0);
    for (int i = 0; i < 1'050'000; ++i) track.noteOn(1, 0, 48 + i % 24, 80).noteOn(1, 0, 48 + i % 24, 0);
    track.endOfTrack(0);
    return testsupport::midiFile(0, 480, {track});
}

void makeSounds(const fs::path& dir)
{
    fs::create_directories(dir);
    testsupport::writeSound(dir / "tone.wav", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
                            testsupport::sine(44100 * 10, 2, 44100, 440));
    testsupport::writeSound(dir / "tone.au", {SF_FORMAT_AU | SF_FORMAT_ULAW, 8000, 1},
                            testsupport::sine(8000 * 10, 1, 8000, 440));
    testsupport::MidiTrack song;
    song.programChange(0, 0, 0);
    for (int i = 0; i < 40; ++i) song.noteOn(i == 0 ? 0 : 240, 0, 60 + i % 12, 90).noteOff(240, 0, 60 + i % 12);
    song.endOfTrack(0);
    testsupport::writeBytes(dir / "song.mid", testsupport::midiFile(0, 480, {song}));
    testsupport::writeBytes(dir / "long.mid", eightMiBMidi());
}

// Runs the steps one after the other, each as an event once the one before has settled.
class Session {
public:
    struct Step {
        std::string name;
        std::function<void()> act;
        std::function<bool()> settled;  // polled every 10 ms after the act
        int timeoutMs = 10000;
    };

    Session(TimedApplication& app, std::vector<Step> steps) : app_(app), steps_(std::move(steps)) {}

    void run()
    {
        next(0);
        QApplication::exec();
        app_.endSession();
    }

private:
    void next(std::size_t index)
    {
        if (index == steps_.size()) {
            app_.endSession();
            QCoreApplication::exit(0);
            return;
        }
        QTimer::singleShot(50, [this, index] {
            const Step& step = steps_[index];
            app_.beginStep(step.name);
            step.act();
            const auto until = Clock::now() + std::chrono::milliseconds(step.timeoutMs);
            auto* poll = new QTimer;
            QObject::connect(poll, &QTimer::timeout, [this, poll, index, until] {
                if (!steps_[index].settled() && Clock::now() < until) return;
                poll->deleteLater();
                next(index + 1);
            });
            poll->start(10);
        });
    }

    TimedApplication& app_;
    std::vector<Step> steps_;
};

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    testsupport::enterPrivateMounts();
    TimedApplication app(argc, argv);
    PrintingReporter reporter;
    forms::setErrorReporter(&reporter);
    forms::ControlSite::addLibraryPath(MELLORIN_CONTROLS_BUILD_DIR);

    testsupport::TempDir root, mounts;
    makeBigFolder(root / "big");
    makeSounds(root / "sounds");
    // The host's drives, as the media control opens files through them.
    std::unique_ptr<testsupport::StallMount> slow;
    const bool local = argc > 1 && std::string(argv[1]) == "--local";
    const std::string noSlowVolume = local ? "--local" : testsupport::whyNoStallMount();
    if (noSlowVolume.empty()) {
        slow = std::make_unique<testsupport::StallMount>(root.path(), mounts / "slow",
                                                         testsupport::StallMount::EntryTypes::Withheld);
        slow->delay("getattr", "/big", std::chrono::microseconds(400));
    }
    auto drivePath = [](const fs::path& host) { return hostfs::hostDrives().toDrivePath(host); };
    const std::string big = drivePath(root / "big"), sounds = drivePath(root / "sounds");

    auto form = std::make_unique<Form1>();
    form->show();
    auto* combo = form->findChild<QComboBox*>(QStringLiteral("Combo1"));
    auto* dirs = form->findChild<forms::DirListBox*>(QStringLiteral("DirList"));
    auto* files = form->findChild<forms::FileListBox*>(QStringLiteral("Filelist"));
    auto* label = form->findChild<QLabel*>(QStringLiteral("lblfile"));
    auto& control = form->findChild<forms::ControlSite*>(QStringLiteral("MciMidi"))->control();
    auto* playPause = control.findChild<QToolButton*>(QStringLiteral("playPause"));
    auto* stop = control.findChild<QToolButton*>(QStringLiteral("stop"));
    auto* trackbar = control.findChild<QSlider*>(QStringLiteral("trackbar"));

    auto enter = [&](const std::string& path) { return [=] { dirs->setPath(path); }; };
    auto entered = [&](const std::string& path) {
        return [=] { return files->path() == path && files->listedWhole() && dirs->listedWhole(); };
    };
    auto open = [&](const char* name) {
        return [=] {
            const auto found = files->findItems(QString::fromLatin1(name), Qt::MatchExactly);
            if (found.isEmpty()) return;
            files->scrollToItem(found[0]);
            QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualItemRect(found[0]).center());
        };
    };
    auto opened = [&](const char* name) { return [=] { return label->text().endsWith(QString::fromLatin1(name)); }; };
    auto after = [](int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        return [until] { return Clock::now() >= until; };
    };

    std::vector<Session::Step> steps{
        {"choose All Sound Files",
         [&] {
             combo->setCurrentIndex(3);
             emit combo->activated(3);
         },
         entered(files->path())},
        {"enter 100k folder", enter(big), entered(big)},
        {"enter sounds folder", enter(sounds), entered(sounds)},
        {"open WAV", open("tone.wav"), opened("tone.wav")},
        {"open AU", open("tone.au"), opened("tone.au")},
        {"open MIDI", open("song.mid"), opened("song.mid")},
        {"open 8 MiB MIDI", open("long.mid"), opened("long.mid")},
        {"play", [&] { QTest::mouseClick(playPause, Qt::LeftButton); }, after(1000)},
        {"seek", [&] { QTest::keyClick(trackbar, Qt::Key_Right); }, after(500)},
        {"stop", [&] { QTest::mouseClick(stop, Qt::LeftButton); }, after(300)},
    };
    if (slow) {
        steps.push_back({"enter 100k folder at 0.4 ms a stat", enter(drivePath(slow->path() / "big")), after(3000)});
        steps.push_back({"leave the slow folder", enter(sounds), entered(sounds)});
    }
    Session(app, std::move(steps)).run();

    std::vector<double> times = app.times_;
    std::sort(times.begin(), times.end());
    std::string longestStep;
    double longest = 0;
    for (const auto& [step, worst] : app.longestOf_)
        if (worst.ms > longest) {
            longest = worst.ms;
            longestStep = step + " (event type " + worst.eventType + ")";
        }
    const std::string work = "scripted session of " + std::to_string(times.size()) +
                             " UI-thread events: 100k folder, WAV, AU, MIDI, 8 MiB MIDI, play, seek, stop" +
                             (slow ? ", 100k folder at 0.4 ms a stat" : " (no slow volume: " + noSlowVolume + ")");
    print("ui_event_longest", longest, work + "; longest in " + longestStep);
    print("ui_event_median", times.empty() ? 0 : times[times.size() / 2], work);
    for (const std::string& step : app.steps_)
        print("ui_event_longest_in " + step, app.longestOf_[step].ms,
              "the longest UI-thread event from this step until the next");
    form.reset();
    slow.reset();
    return 0;
}
