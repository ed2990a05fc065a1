// bench_opening: the longest the UI thread is held while the media control opens a file, for
// a WAV, an AU, a small MIDI file and an 8 MiB one. Prints one JSON object per line.
//
//   open_ui_stall_direct_*: the file name put unprepared, then the name and the length read,
//     as one click did when the control opened the file on the UI thread;
//   open_ui_stall_prepared_*: the file prepared on the control's worker, and the same put and
//     reads in the handler of its Prepared event, as the program's click does now: the longest
//     of the prepare call and every event the UI thread handles until the file is open.
//
// value is the median over the runs, max the longest. The control plays on the engine's manual
// output; MIDI uses the tests' SoundFont, written to a temporary folder, unless
// MELLORIN_SOUNDFONT names another.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>

#include <sndfile.h>

#include "automation/dispatch.h"
#include "automation/variant.h"
#include "engine/output.h"
#include "hostfs/drives.h"
#include "mci/contract.h"
#include "mediactl/mci_window.h"
#include "midi_builder.h"
#include "sound_files.h"
#include "test_soundfont.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace dispid = mci::dispid;

constexpr int kRuns = 7;
constexpr std::size_t kLargeMidiBytes = 8u << 20;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Times every event the UI thread handles from the event loop (not those sent from inside one).
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (depth_++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        const Clock::time_point start = Clock::now();
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        longest = std::max(longest, msSince(start));
        return handled;
    }
    double longest = 0;

private:
    int depth_ = 0;
};

// A type 0 file of kLargeMidiBytes: note-ons and note-offs one tick apart in running status,
// four hours at 96 ticks a quarter.
void writeLargeMidi(const std::filesystem::path& file)
{
    std::string body = {'\x00', '\x90', '\x3c', '\x64'};
    const std::string end = {'\x00', '\xff', '\x2f', '\x00'};
    for (int i = 0; 22 + body.size() + 3 + end.size() <= kLargeMidiBytes; ++i)
        body += {'\x01', static_cast<char>(36 + i % 48), static_cast<char>(i % 2 ? 0 : 100)};
    body += end;
    const auto be32 = [](std::size_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    std::ofstream out(file, std::ios::binary);
    out << "MThd" << be32(6) << std::string{0, 0, 0, 1, 0, 96} << "MTrk" << be32(body.size()) << body;
}

// Answers the host's way: on Prepared, puts the name and reads the name and the length.
class OpeningHost : public automation::EventSink {
public:
    explicit OpeningHost(automation::Dispatch& control) : control_(control) {}
    void onEvent(int index, std::span<const automation::Variant> args) override
    {
        if (index != mci::event::Prepared) return;
        const std::string name = automation::toText(args[0]);
        control_.put(dispid::FileName, name);
        opened = automation::toText(control_.get(dispid::FileName)) == name;
        automation::toInt32(control_.get(dispid::Length));
        answered = true;
    }
    bool answered = false, opened = false;

private:
    automation::Dispatch& control_;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void print(const std::string& name, const std::vector<double>& runs, const std::string& work)
{
    std::printf("{\"name\": \"%s\", \"unit\": \"ms\", \"value\": %.3f, \"max\": %.3f, \"work\": \"%s\"}\n",
                name.c_str(), median(runs), *std::max_element(runs.begin(), runs.end()), work.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    testsupport::TempDir dir;
    if (qEnvironmentVariableIsEmpty("MELLORIN_SOUNDFONT")) {
        testsupport::writeTestSoundFont(dir / "test.sf2");
        ::setenv("MELLORIN_SOUNDFONT", (dir / "test.sf2").c_str(), 1);
    }
    TimedApplication app(argc, argv);

    using testsupport::MidiTrack;
    testsupport::writeSound(dir / "tone.wav", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
                            testsupport::sine(44100 * 10, 2, 44100, 440));
    testsupport::writeSound(dir / "bell.au", {SF_FORMAT_AU | SF_FORMAT_ULAW, 8000, 1},
                            testsupport::sine(8000 * 10, 1, 8000, 660));
    testsupport::writeBytes(
        dir / "tune.mid",
        testsupport::midiFile(0, 96, {MidiTrack().noteOn(0, 0, 64, 100).noteOff(192, 0, 64).endOfTrack(0)}));
    writeLargeMidi(dir / "large.mid");
    const struct {
        const char* name;
        const char* file;
        const char* work;
    } fixtures[] = {
        {"wav", "tone.wav", "10 s of 44.1 kHz stereo 16-bit WAV"},
        {"au", "bell.au", "10 s of 8 kHz mono mu-law AU"},
        {"mid", "tune.mid", "a one-note MIDI file"},
        {"mid8mib", "large.mid", "an 8 MiB MIDI file of 2.8 million notes"},
    };

    mediactl::MciWindow control(std::make_unique<engine::ManualOutput>());
    OpeningHost host(control);
    control.advise(&host);
    for (const auto& f : fixtures) {
        const std::string path = hostfs::hostDrives().toDrivePath(dir / f.file);
        std::vector<double> direct, prepared;
        for (int run = 0; run < kRuns; ++run) {
            control.put(dispid::FileName, std::string());
            Clock::time_point start = Clock::now();
            control.put(dispid::FileName, path);
            automation::toText(control.get(dispid::FileName));
            automation::toInt32(control.get(dispid::Length));
            direct.push_back(msSince(start));

            control.put(dispid::FileName, std::string());
            QCoreApplication::processEvents();
            host.answered = host.opened = false;
            app.longest = 0;
            start = Clock::now();
            control.put(dispid::PrepareFileName, path);
            const double asking = msSince(start);
            while (!host.answered) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (!host.opened) {
                std::fprintf(stderr, "bench_opening: %s did not open\n", f.file);
                return 1;
            }
            prepared.push_back(std::max(asking, app.longest));
        }
        print(std::string("open_ui_stall_direct_") + f.name, direct, std::string(f.work) + ", opened on the UI thread");
        print(std::string("open_ui_stall_prepared_") + f.name, prepared,
              std::string(f.work) + ", prepared on the control's worker: the longest UI event");
    }
    return 0;
}
