// The sound-server outputs through a private PulseAudio server (a null sink kept running by a
// 10 ms stream of silence, as a sound card keeps it), one JSON object per line, for each of:
//   pulse      the engine's own PulseAudio stream (what the program chooses)
//   sdl_pulse  the engine's SDL output on SDL's pulseaudio driver (the program before it)
//   mpv        mpv --ao=pulse, where mpv is installed, driven through its IPC socket
// what the audio path costs while a 60 s WAV plays (CPU of a core and wake-ups a second of
// the threads that play: the engine's decode thread and output thread, or every mpv thread),
// what it costs paused, and the time from a seek, a resume and a play from stopped to the
// first frame of the new position at the sink. The WAV's samples code their own frame index
// (tests/support/position_code.h) and the sink's monitor is recorded in this process, each
// block's frames timed from when it was read less the recording stream's latency, so that the
// figure is when the frame asked for was mixed by the sink. A fade-in scales the codes of its
// frames, and where the server rewinds its sink (a cork) its monitor leaves out up to a few ms
// of the first frames mixed again (tests/mediactl/engine/pulse_output_test.cpp): the first
// frame heard whole, up to 10 ms after the one asked for, is timed back along the frames
// between (sink_capture.h); how many later it was is printed, and a seek heard nowhere near is
// missed. Last, with --midi, MIDI: the engine playing that file through its PulseAudio stream
// against fluidsynth -a pulseaudio on the same file and SoundFont, each process whole (the
// benchmark's own threads in the engine's figure are idle).
//
// With --server pipewire, the same through a private PipeWire instead (measurePipeWire), its
// sink recorded natively. With --server ADDRESS, through a PulseAudio server already running
// there whose sink is named "null" (PipeWire's pipewire-pulse, say).
//
// usage: bench_pulse [--server pulseaudio|pipewire|ADDRESS] [--label NAME] [--capture-ms N]
//                    [--seconds N] [--seeks N] [--midi FILE [--soundfont FILE]]
//        (defaults pulseaudio, 10 and 30; the General MIDI SoundFont under /usr/share/sounds).
//        --label names every line NAME.pulse.first_play_to_sink and so on. --capture-ms reads
//        a PulseAudio monitor in blocks of N ms (default 1): on PipeWire a longer one leaves
//        the graph at the quantum the measured stream alone asks for.

#include <fcntl.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/player.h"
#include "pipewire_capture.h"
#include "pipewire_server.h"
#include "sink_capture.h"
#include "position_code.h"
#include "pulse_null_sink.h"
#include "sound_files.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
constexpr std::int64_t kRate = 44100;
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Records a PulseAudio null sink's monitor through libpulse, each block's frames timed from
// when it was read less the recording stream's latency.
class PulseCapture final : public bench::SinkCapture {
public:
    // Reads blocks of blockMs: a short block is a low-latency stream, which holds a PipeWire
    // graph's quantum down for every stream in it.
    PulseCapture(const std::string& server, int blockMs) : server_(server), blockFrames_(kRate * blockMs / 1000)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~PulseCapture() override
    {
        quit_ = true;
        thread_.join();
    }
    // Whether it records in step with the sink: at first a monitor passes on a second or so at
    // once, with a latency that does not tell its age, so the first 3 s read are not used.
    bool ok() const override
    {
        const Clock::rep first = firstRead_;
        return first != 0 && Clock::now() - Clock::time_point(Clock::duration(first)) > 3s;
    }

private:
    void run()
    {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(kRate), 2};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(blockFrames_ * 4);
        int error = 0;
        pa_simple* s = pa_simple_new(server_.c_str(), "bench capture", PA_STREAM_RECORD,
                                     testsupport::PulseNullSink::kMonitor, "capture", &spec, nullptr, &attr, &error);
        if (!s) return;
        std::vector<std::int16_t> block(static_cast<std::size_t>(blockFrames_) * 2);
        while (!quit_) {
            if (pa_simple_read(s, block.data(), block.size() * sizeof(std::int16_t), &error) < 0) break;
            const Clock::time_point now = Clock::now();
            const pa_usec_t latency = pa_simple_get_latency(s, &error);
            if (firstRead_ == 0) firstRead_ = now.time_since_epoch().count();
            const std::size_t frames = block.size() / 2;
            scan(block.data(), frames,
                 now - std::chrono::microseconds(latency) -
                     std::chrono::microseconds(static_cast<std::int64_t>(frames - 1) * 1000000 / kRate));
        }
        pa_simple_free(s);
    }

    std::string server_;
    std::int64_t blockFrames_;
    std::thread thread_;
    std::atomic<bool> quit_{false};
    std::atomic<Clock::rep> firstRead_{0};
};

// CPU nanoseconds and times run of the threads of pid whose ids are not in skip.
struct Usage {
    std::uint64_t ns = 0, runs = 0;
};
Usage usage(pid_t pid, const std::set<std::string>& skip)
{
    Usage u;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        if (skip.count(task.path().filename().string())) continue;
        std::ifstream in(task.path() / "schedstat");
        std::uint64_t ns = 0, wait = 0, runs = 0;
        if (in >> ns >> wait >> runs) {
            u.ns += ns;
            u.runs += runs;
        }
    }
    return u;
}
std::set<std::string> threadsOf(pid_t pid)
{
    std::set<std::string> ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        ids.insert(task.path().filename().string());
    return ids;
}

struct Cost {
    double percent = 0, wakeups = 0;
};
// What the threads cost over seconds of wall time.
Cost measure(pid_t pid, const std::set<std::string>& skip, int seconds)
{
    const Usage before = usage(pid, skip);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const Usage after = usage(pid, skip);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return {100.0 * static_cast<double>(after.ns - before.ns) / (wall * 1e9),
            static_cast<double>(after.runs - before.runs) / wall};
}

struct Latencies {
    std::vector<double> values;
    int missed = 0;              // never heard within a second
    int inexact = 0;             // heard first from a later frame than the one asked for
    std::int64_t mostLater = 0;  // frames, the most that was
    void heardFrom(std::int64_t frame, std::int64_t asked)
    {
        inexact += frame != asked;
        mostLater = std::max(mostLater, frame - asked);
    }
};
void printLatency(const std::string& name, Latencies l)
{
    std::sort(l.values.begin(), l.values.end());
    const double median = l.values.empty() ? -1 : l.values[l.values.size() / 2];
    const double max = l.values.empty() ? -1 : l.values.back();
    std::printf(
        "{\"name\": \"%s\", \"unit\": \"ms\", \"median\": %.2f, \"max\": %.2f, \"count\": %zu, \"missed\": %d, "
        "\"heard_from_a_later_frame\": %d, \"most_frames_later\": %lld}\n",
        name.c_str(), median, max, l.values.size(), l.missed, l.inexact, static_cast<long long>(l.mostLater));
    std::fflush(stdout);
}

// What is measured the same way for each player.
class Subject {
public:
    virtual ~Subject() = default;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(std::int32_t ms) = 0;
    virtual std::int32_t positionMs() = 0;
    virtual pid_t pid() const = 0;
    virtual std::set<std::string> notMeasured() const = 0;
};

class EngineSubject final : public Subject {
public:
    EngineSubject(std::unique_ptr<engine::Output> output, const std::filesystem::path& file)
        : skip_(threadsOf(::getpid())), player_(std::move(output))
    {
        player_.open(file);
    }
    void play() override { player_.play(); }
    void pause() override { player_.pause(); }
    void seek(std::int32_t ms) override { player_.seek(ms); }
    std::int32_t positionMs() override { return player_.positionMs(); }
    pid_t pid() const override { return ::getpid(); }
    // The benchmark's own threads, the capture's among them, made before the player.
    std::set<std::string> notMeasured() const override { return skip_; }

private:
    std::set<std::string> skip_;
    engine::Player player_;
};

// mpv, paused at its start, told what to do on its IPC socket.
class MpvSubject final : public Subject {
public:
    static std::unique_ptr<MpvSubject> start(const std::filesystem::path& file, const std::filesystem::path& socket,
                                             const std::string& server)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("PULSE_SERVER", server.c_str(), 1);
            const std::string ipc = "--input-ipc-server=" + socket.string();
            ::execlp("mpv", "mpv", "--no-config", "--really-quiet", "--no-video", "--ao=pulse", "--pause",
                     "--hr-seek=yes", ipc.c_str(), file.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::unique_ptr<MpvSubject> mpv(new MpvSubject(pid));
        for (int i = 0; i < 200 && mpv->fd_ < 0; ++i) {
            std::this_thread::sleep_for(50ms);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                mpv->fd_ = fd;
            else
                ::close(fd);
        }
        if (mpv->fd_ < 0) return nullptr;
        return mpv;
    }
    ~MpvSubject() override
    {
        if (fd_ >= 0) ::close(fd_);
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    void play() override { send(R"({"command": ["set_property", "pause", false]})"); }
    void pause() override { send(R"({"command": ["set_property", "pause", true]})"); }
    void seek(std::int32_t ms) override
    {
        send("{\"command\": [\"seek\", " + std::to_string(ms / 1000.0) + ", \"absolute+exact\"]}");
    }
    std::int32_t positionMs() override { return -1; }
    pid_t pid() const override { return pid_; }
    std::set<std::string> notMeasured() const override { return {}; }

private:
    explicit MpvSubject(pid_t pid) : pid_(pid) {}
    void send(const std::string& command)
    {
        const std::string line = command + "\n";
        if (::write(fd_, line.data(), line.size()) < 0) std::perror("mpv ipc");
        // Its replies are read and dropped, lest the socket fill.
        char buffer[4096];
        while (::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {}
    }
    pid_t pid_;
    int fd_ = -1;
};

Latencies seekLatencies(Subject& subject, bench::SinkCapture& capture, int seeks, Clock::duration gap);

void measureSubject(const std::string& name, Subject& subject, bench::SinkCapture& capture, int seconds, int seeks)
{
    // From stopped (or mpv's start, paused): play → the first frame.
    Latencies first;
    capture.watch(0);
    const auto pressed = Clock::now();
    subject.play();
    if (const auto heard = capture.wait(2s)) {
        first.values.push_back(ms(heard->first - pressed));
        first.heardFrom(heard->second, 0);
    } else {
        ++first.missed;
    }
    printLatency(name + ".first_play_to_sink", first);

    std::this_thread::sleep_for(1s);
    const Cost playing = measure(subject.pid(), subject.notMeasured(), seconds);
    std::printf(
        "{\"name\": \"%s.playing\", \"unit\": \"percent_of_a_core\", \"value\": %.3f, \"wakeups_per_second\": %.1f, "
        "\"seconds\": %d}\n",
        name.c_str(), playing.percent, playing.wakeups, seconds);
    subject.pause();
    std::this_thread::sleep_for(1500ms);  // what a device keeps awake for a moment after a pause
    const Cost paused = measure(subject.pid(), subject.notMeasured(), seconds / 2);
    std::printf(
        "{\"name\": \"%s.paused\", \"unit\": \"percent_of_a_core\", \"value\": %.3f, \"wakeups_per_second\": %.1f, "
        "\"seconds\": %d}\n",
        name.c_str(), paused.percent, paused.wakeups, seconds / 2);
    std::fflush(stdout);

    // Resume after a pause → the first frame heard again.
    Latencies resume;
    for (int i = 0; i < 10; ++i) {
        capture.watch(-1);
        const auto at = Clock::now();
        subject.play();
        if (const auto heard = capture.wait(1s))
            resume.values.push_back(ms(heard->first - at));
        else
            ++resume.missed;
        std::this_thread::sleep_for(300ms);
        subject.pause();
        std::this_thread::sleep_for(300ms);
    }
    printLatency(name + ".resume_to_sink", resume);

    // Seeks while playing, each a few hundred ms after the last.
    subject.play();
    std::this_thread::sleep_for(500ms);
    printLatency(name + ".seek_to_sink", seekLatencies(subject, capture, seeks, 200ms));
    subject.pause();
}

// Seeks while playing, to places 5 to 50 s in, each gap to gap + 200 ms after the last.
Latencies seekLatencies(Subject& subject, bench::SinkCapture& capture, int seeks, Clock::duration gap)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> place(5000, 50000);
    Latencies seek;
    for (int i = 0; i < seeks; ++i) {
        const int to = place(random);
        const std::int64_t frame = std::int64_t{to} * kRate / 1000;
        capture.watch(frame);
        const auto at = Clock::now();
        subject.seek(to);
        if (const auto heard = capture.wait(1s)) {
            seek.values.push_back(ms(heard->first - at));
            seek.heardFrom(heard->second, frame);
        } else {
            ++seek.missed;
        }
        std::this_thread::sleep_for(gap + std::chrono::milliseconds(place(random) % 200));
    }
    return seek;
}

// The same through a private PipeWire, twice: alone, where a stream asking for a long latency
// has the graph run in quanta of 2048 frames, and beside a 10 ms stream holding the quantum
// down (pipewire_server.h), for the engine's native PipeWire stream and its PulseAudio stream
// through pipewire-pulse. Rows label + pipewire.<native|pulse>[.held].
void measurePipeWire(const std::filesystem::path& dir, const std::filesystem::path& wav, const std::string& label,
                     int seconds, int seeks)
{
    for (const bool held : {false, true}) {
        const std::string suffix = held ? ".held" : "";
        std::string why;
        const auto server = testsupport::PipeWireServer::start(dir / ("pipewire" + suffix), held, why);
        if (!server) {
            std::printf("{\"name\": \"pipewire%s\", \"skipped\": \"%s\"}\n", suffix.c_str(), why.c_str());
            continue;
        }
        ::setenv("PULSE_SERVER", server->pulseAddress().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", server->runtimeDir().c_str(), 1);
        bench::PipeWireCapture capture(testsupport::PipeWireServer::kSink);
        for (int i = 0; i < 500 && !capture.ok(); ++i) std::this_thread::sleep_for(20ms);
        if (!capture.ok()) {
            std::printf("{\"name\": \"pipewire%s\", \"skipped\": \"the sink's monitor could not be recorded\"}\n",
                        suffix.c_str());
            continue;
        }
        const std::pair<const char*, std::unique_ptr<engine::Output> (*)()> outputs[] = {
            {"native", &engine::makePipeWireOutput}, {"pulse", &engine::makePulseOutput}};
        for (const auto& [output, make] : outputs) {
            const std::string name = label + "pipewire." + output + suffix;
            EngineSubject subject(make(), wav);
            measureSubject(name, subject, capture, seconds, seeks);
            // Steady play, and seeks after it: the native stream's quantum is long again by then.
            subject.play();
            std::this_thread::sleep_for(3s);
            const Cost steady = measure(subject.pid(), subject.notMeasured(), seconds);
            std::printf(
                "{\"name\": \"%s.playing_steady\", \"unit\": \"percent_of_a_core\", \"value\": %.3f, "
                "\"wakeups_per_second\": %.1f, \"seconds\": %d}\n",
                name.c_str(), steady.percent, steady.wakeups, seconds);
            printLatency(name + ".seek_after_3s_of_play", seekLatencies(subject, capture, std::max(3, seeks / 3), 3s));
            subject.pause();
        }
    }
}

// CPU of a whole process over seconds, its start left out (measured from 2 s in).
Cost processCost(pid_t pid, int seconds)
{
    std::this_thread::sleep_for(2s);
    return measure(pid, {}, seconds);
}

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 10;
    int seeks = 30;
    std::string soundfont;
    std::string midiFile;
    std::string serverName = "pulseaudio";
    std::string label;
    int captureMs = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--seconds") seconds = std::atoi(argv[i + 1]);
        if (flag == "--seeks") seeks = std::atoi(argv[i + 1]);
        if (flag == "--soundfont") soundfont = argv[i + 1];
        if (flag == "--midi") midiFile = argv[i + 1];
        if (flag == "--server") serverName = argv[i + 1];
        if (flag == "--label") label = std::string(argv[i + 1]) + ".";
        if (flag == "--capture-ms") captureMs = std::max(1, std::atoi(argv[i + 1]));
    }
    if (soundfont.empty())
        for (const char* candidate : {"/usr/share/sounds/sf3/default-GM.sf3", "/usr/share/sounds/sf2/default-GM.sf2",
                                      "/usr/share/sounds/sf2/TimGM6mb.sf2"})
            if (std::filesystem::exists(candidate)) {
                soundfont = candidate;
                break;
            }
    testsupport::TempDir dir;
    const auto wav = dir / "coded.wav";
    testsupport::writeSound(wav, {SF_FORMAT_WAV | SF_FORMAT_FLOAT, int(kRate), 2},
                            testsupport::positionCoded(60 * kRate));
    if (serverName == "pipewire") {
        measurePipeWire(dir.path(), wav, label, seconds, seeks);
        return 0;
    }
    // A private PulseAudio, or the server already running at the address given.
    std::string serverAddress = serverName;
    std::unique_ptr<testsupport::PulseNullSink> server;
    if (serverName == "pulseaudio") {
        std::string why;
        server = testsupport::PulseNullSink::start(dir / "pulse", why);
        if (!server) {
            std::printf("{\"name\": \"pulse\", \"skipped\": \"%s\"}\n", why.c_str());
            return 0;
        }
        serverAddress = server->address();
    }
    ::setenv("PULSE_SERVER", serverAddress.c_str(), 1);

    {
        PulseCapture capture(serverAddress, captureMs);
        for (int i = 0; i < 500 && !capture.ok(); ++i) std::this_thread::sleep_for(20ms);
        if (!capture.ok()) {
            std::printf("{\"name\": \"pulse\", \"skipped\": \"the sink's monitor could not be recorded\"}\n");
            return 0;
        }
        {
            EngineSubject pulse(engine::makePulseOutput(), wav);
            measureSubject(label + "pulse", pulse, capture, seconds, seeks);
        }
        {
            ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
            EngineSubject sdl(engine::makeSdlOutput(), wav);
            measureSubject(label + "sdl_pulse", sdl, capture, seconds, seeks);
        }
        if (std::system("command -v mpv >/dev/null") == 0) {
            if (auto mpv = MpvSubject::start(wav, dir / "mpv.socket", serverAddress))
                measureSubject(label + "mpv", *mpv, capture, seconds, seeks);
            else
                std::printf("{\"name\": \"mpv\", \"skipped\": \"mpv did not open its IPC socket\"}\n");
        } else {
            std::printf("{\"name\": \"mpv\", \"skipped\": \"mpv is not installed (Debian package mpv)\"}\n");
        }
    }

    // MIDI, through the engine's stream and through fluidsynth's.
    if (midiFile.empty()) return 0;
    if (soundfont.empty()) {
        std::printf("{\"name\": \"midi\", \"skipped\": \"no General MIDI SoundFont under /usr/share/sounds\"}\n");
        return 0;
    }
    const std::filesystem::path midi = midiFile;
    ::setenv("MELLORIN_SOUNDFONT", soundfont.c_str(), 1);
    {
        engine::Player player(engine::makePulseOutput());
        player.open(midi);
        player.play();
        const Cost cost = processCost(::getpid(), seconds);
        std::printf(
            "{\"name\": \"midi.pulse\", \"unit\": \"percent_of_a_core\", \"value\": %.3f, \"wakeups_per_second\": "
            "%.1f, "
            "\"soundfont\": \"%s\"}\n",
            cost.percent, cost.wakeups, soundfont.c_str());
    }
    if (std::system("command -v fluidsynth >/dev/null") == 0) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execlp("fluidsynth", "fluidsynth", "-ni", "-q", "-a", "pulseaudio", "-r", "44100", soundfont.c_str(),
                     midi.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const Cost cost = processCost(pid, seconds);
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::printf(
            "{\"name\": \"midi.fluidsynth_pulseaudio\", \"unit\": \"percent_of_a_core\", \"value\": %.3f, "
            "\"wakeups_per_second\": %.1f}\n",
            cost.percent, cost.wakeups);
    }
    return 0;
}
