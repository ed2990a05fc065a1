// Engine benchmarks, one JSON object per line:
//   latency from play pressed, and from a seek, to the first wanted frames handed to the
//   device (with their place in the device's buffer: frames ahead of them, such as a fade out
//   of the old sound, count), on SDL's dummy driver and, where pulseaudio is installed, through a private
//   PulseAudio server's null sink, with the stream latency that server reports;
//   frames the device found unfilled (underruns) over a minute of WAV and of MIDI with every
//   core busy (limit: 0);
//   peak memory of playing a 1 GB WAV against a 1 MB WAV (limit: 16 MB more);
//   CPU time of real-time play on the dummy driver (limit: 1 % of the media time).
// Each memory figure comes from a child process (this program run with --play-offline FILE),
// so that the two peaks are measured apart. CPU and underruns are measured on the dummy driver.
//
// usage: bench_engine [--underrun-seconds N]   (default 60: the minute each of WAV and MIDI)
//        bench_engine --latency-only           (the latency figures alone, for bench/compare/run)

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "busy_cores.h"
#include "engine/player.h"
#include "fixtures.h"
#include "midi_builder.h"
#include "pulse_null_sink.h"
#include "sound_files.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// limit: the most the figure may be, where there is one.
void print(const std::string& name, const char* unit, double value, std::optional<double> limit,
           const std::string& work)
{
    std::printf("{\"name\": \"%s\", \"unit\": \"%s\", \"value\": %.3f, ", name.c_str(), unit, value);
    if (limit) std::printf("\"limit\": %.3f, ", *limit);
    std::printf("\"work\": \"%s\"}\n", work.c_str());
    std::fflush(stdout);
}

// Stands between the player and the SDL output and notes when the device is first handed a
// frame the benchmark waits for. The note is one clock read and an atomic store on the
// audio thread.
class WatchingOutput final : public engine::Output, private engine::RenderCallback {
public:
    explicit WatchingOutput(std::unique_ptr<engine::Output> inner) : inner_(std::move(inner)) {}

    // The SDL device renders in real time: it is watched on its way out.
    engine::Result<engine::AudioFormat> open(engine::AudioFormat requested, engine::Renderers& renderers) override
    {
        player_ = &renderers.realTime();
        Watched watched{*this};
        auto obtained = inner_->open(requested, watched);
        if (obtained) {
            channels_ = static_cast<std::size_t>(obtained->channels);
            rate_ = obtained->sampleRate;
        }
        return obtained;
    }
    bool callsOnOpen() const override { return inner_->callsOnOpen(); }
    void start() override { inner_->start(); }
    void idle() override { inner_->idle(); }
    void close() override { inner_->close(); }
    std::int64_t latencyFrames() const override { return inner_->latencyFrames(); }
    std::size_t bufferFrames() const override { return inner_->bufferFrames(); }
    bool lost() override { return inner_->lost(); }

    // What a watch waits for: any sound (a play), or the first frame of the second half (a
    // seek there), told by its sign, so that a frame faded in is seen as soon as an exact one.
    enum class Watch { AnySound, SecondHalf };
    void watchFor(Watch what)
    {
        secondHalf_.store(what == Watch::SecondHalf, std::memory_order_relaxed);
        seenAt_.store(0, std::memory_order_relaxed);
        armed_.store(true, std::memory_order_release);
    }

    // Milliseconds from since to the frame watched for, or nothing if it did not come in 5 s.
    std::optional<double> waitMs(Clock::time_point since) const
    {
        const auto deadline = Clock::now() + 5s;
        while (armed_.load(std::memory_order_acquire)) {
            if (Clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(200us);
        }
        const Clock::time_point seen{Clock::duration(seenAt_.load(std::memory_order_acquire))};
        return std::chrono::duration<double, std::milli>(seen - since).count();
    }

private:
    // What the SDL output is offered: this, on its way to the player's real-time path.
    struct Watched final : engine::Renderers {
        explicit Watched(WatchingOutput& output) : output(output) {}
        engine::RenderCallback& realTime() override { return output; }
        engine::RenderCallback& offline() override { return output; }
        WatchingOutput& output;
    };

    void renderFrames(float* out, std::size_t frames) noexcept override
    {
        player_->renderFrames(out, frames);
        if (!armed_.load(std::memory_order_acquire)) return;
        const bool secondHalf = secondHalf_.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < frames; ++i) {
            const float s = out[i * channels_];
            if (secondHalf ? s < 0.0f : s != 0.0f) {
                // Handed over now, heard i frames into the buffer: what comes before it in the
                // same buffer (a fade out of the old sound) counts.
                const auto at = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(static_cast<double>(i) / rate_));
                seenAt_.store(at.time_since_epoch().count(), std::memory_order_relaxed);
                armed_.store(false, std::memory_order_release);
                return;
            }
        }
    }

    std::unique_ptr<engine::Output> inner_;
    engine::RenderCallback* player_ = nullptr;
    std::size_t channels_ = 2;
    int rate_ = 44100;
    std::atomic<bool> armed_{false};
    std::atomic<bool> secondHalf_{false};
    std::atomic<Clock::rep> seenAt_{0};
};

struct Stats {
    double median;
    double max;
};

Stats stats(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.back()};
}

// 20 s: the first half at +0.25, the second at -0.25, so a seek's arrival shows in one sample.
constexpr std::int64_t kMarkFrames = 20 * 44100;

// The driver the latency is measured on, and what the work line says of it.
struct Driver {
    std::string prefix;  // of the figures' names
    std::string label;
};

// Latency from a press to the first wanted frame handed to the device: the first play of a
// player (a device opened by the press), play after the device was closed for idleness, and,
// on a device kept open, play after stop and a seek while playing.
void benchLatency(const std::filesystem::path& file, const Driver& driver,
                  const std::function<void(double bufferMs)>& whilePlaying = {})
{
    constexpr int kRuns = 50;
    constexpr int kFreshRuns = 10;
    constexpr int kIdleRuns = 5;
    // Presses fall at random points of the device's period, as a user's do.
    std::mt19937 random(7);
    const auto settle = [&] { std::this_thread::sleep_for(std::chrono::microseconds(150'000 + random() % 50'000)); };
    std::vector<double> firstPlay, idlePlay, play, seek;
    double bufferMs = 0;
    std::size_t bufferFrames = 0;
    for (int run = 0; run < kFreshRuns; ++run) {
        auto owned = std::make_unique<WatchingOutput>(engine::makeSdlOutput());
        WatchingOutput& output = *owned;
        engine::Player player(std::move(owned));
        player.open(file);
        settle();  // the first frames are ready, as they are by the time a user presses Play
        output.watchFor(WatchingOutput::Watch::AnySound);
        const auto pressed = Clock::now();
        player.play();
        if (const auto ms = output.waitMs(pressed)) firstPlay.push_back(*ms);
        bufferFrames = output.bufferFrames();
        bufferMs = 1000.0 * static_cast<double>(bufferFrames) / player.outputFormat().sampleRate;
        if (run > 0) continue;

        if (whilePlaying) whilePlaying(bufferMs);
        for (int i = 0; i < kRuns; ++i) {
            player.stop();
            settle();  // the ring is full again
            output.watchFor(WatchingOutput::Watch::AnySound);
            const auto again = Clock::now();
            player.play();
            if (const auto ms = output.waitMs(again)) play.push_back(*ms);
        }
        for (int i = 0; i < kRuns; ++i) {
            player.seek(1000);
            settle();
            output.watchFor(WatchingOutput::Watch::SecondHalf);
            const auto asked = Clock::now();
            player.seek(15000);
            if (const auto ms = output.waitMs(asked)) seek.push_back(*ms);
        }
        for (int i = 0; i < kIdleRuns; ++i) {
            player.stop();
            std::this_thread::sleep_for(1300ms + std::chrono::microseconds(random() % 50'000));  // closed for idleness
            output.watchFor(WatchingOutput::Watch::AnySound);
            const auto again = Clock::now();
            player.play();
            if (const auto ms = output.waitMs(again)) idlePlay.push_back(*ms);
        }
    }
    if (firstPlay.size() != kFreshRuns || idlePlay.size() != kIdleRuns || play.size() != kRuns ||
        seek.size() != kRuns) {
        std::fprintf(stderr, "bench_engine: the device never played the frames waited for (%s)\n",
                     driver.label.c_str());
        std::exit(1);
    }
    const std::string device = driver.label + ", device buffer " + std::to_string(bufferMs) + " ms";
    const std::string p = driver.prefix;
    const Stats first = stats(firstPlay), idle = stats(idlePlay), warm = stats(play), moved = stats(seek);
    print(p + "device_buffer_frames", "frames", static_cast<double>(bufferFrames), 1024,
          "frames the device asks for at once (what the sound server adds); " + driver.label);
    print(p + "first_play_latency_median", "ms", first.median, 12,
          std::to_string(kFreshRuns) +
              " first plays of a player (opens the device), to the first frame handed to it; " + device);
    print(p + "first_play_latency_max", "ms", first.max, 20, std::to_string(kFreshRuns) + " first plays; " + device);
    print(p + "idle_play_latency_median", "ms", idle.median, 15,
          std::to_string(kIdleRuns) + " plays after the device was closed for idleness; " + device);
    print(p + "idle_play_latency_max", "ms", idle.max, 20,
          std::to_string(kIdleRuns) + " plays after idleness; " + device);
    print(p + "play_latency_median", "ms", warm.median, 12,
          std::to_string(kRuns) + " plays after stop (device kept open), to the first frame handed to the device; " +
              device);
    print(p + "play_latency_max", "ms", warm.max, 20, std::to_string(kRuns) + " plays after stop; " + device);
    print(p + "seek_latency_median", "ms", moved.median, 12,
          std::to_string(kRuns) +
              " seeks while playing, to the first frame of the new position handed to the device; " + device);
    print(p + "seek_latency_max", "ms", moved.max, 20, std::to_string(kRuns) + " seeks while playing; " + device);
}

// The same latency through a PulseAudio server of the benchmark's own whose sink is a null
// sink; skipped, with the reason, where none can be started.
void benchPulseLatency(const std::filesystem::path& file, const testsupport::TempDir& dir)
{
    std::string why;
    const auto server = testsupport::PulseNullSink::start(dir / "pulse", why);
    if (!server) {
        std::printf("{\"name\": \"engine.pulse\", \"skipped\": \"%s\"}\n", why.c_str());
        return;
    }
    ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    ::setenv("PULSE_SERVER", server->address().c_str(), 1);
    std::optional<double> reported;
    // A first play initialises SDL's audio anew and connects to the server afresh. The sink's
    // own silent stream keeps it from sleeping between streams. This server takes up to 1.7 s
    // of the process's first stream at once, which then plays out; the plays and seeks on the
    // device kept open are timed once the stream is down to its own latency.
    benchLatency(file, {"engine.pulse.", "PulseAudio null sink (a server of its own)"}, [&](double) {
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(100ms);
            if (const auto now = server->streamLatencyMs(); now && *now < 50) break;
        }
        std::this_thread::sleep_for(500ms);
        reported = server->streamLatencyMs();
    });
    if (reported)
        print("engine.pulse.stream_latency", "ms", *reported, std::nullopt,
              "buffer and sink latency the PulseAudio server reports for the playing stream");
    ::unsetenv("PULSE_SERVER");
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// A minute of music for the synthesizer, on and on: piano chords every beat, a bass line and
// drums, at 120 beats a minute.
void writeMidi(const std::filesystem::path& file, int seconds)
{
    constexpr int kTicks = 96;  // per beat
    testsupport::MidiTrack piano, bass, drums;
    piano.programChange(0, 0, 0);
    bass.programChange(0, 1, 33);
    const int beats = seconds * 2;
    for (int beat = 0; beat < beats; ++beat) {
        const int root = 48 + (beat / 4 % 4) * 2;
        for (int key : {root + 12, root + 16, root + 19}) piano.noteOn(0, 0, key, 80);
        piano.noteOff(kTicks - 1, 0, root + 12)
            .noteOff(0, 0, root + 16)
            .noteOff(0, 0, root + 19)
            .noteOn(1, 0, root + 24, 1)
            .noteOff(0, 0, root + 24);
        bass.noteOn(0, 1, root - 12, 100)
            .noteOff(kTicks / 2, 1, root - 12)
            .noteOn(0, 1, root - 5, 90)
            .noteOff(kTicks / 2, 1, root - 5);
        drums.noteOn(0, 9, beat % 2 ? 38 : 36, 100)
            .noteOn(0, 9, 42, 70)
            .noteOff(kTicks / 2, 9, beat % 2 ? 38 : 36)
            .noteOff(0, 9, 42)
            .noteOn(0, 9, 42, 60)
            .noteOff(kTicks / 2, 9, 42);
    }
    for (testsupport::MidiTrack* track : {&piano, &bass, &drums}) track->endOfTrack(0);
    testsupport::MidiTrack tempo;
    tempo.tempo(0, 500'000).endOfTrack(0);
    const testsupport::Bytes bytes = testsupport::midiFile(1, kTicks, {tempo, piano, bass, drums});
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Plays seconds of file in real time (SDL dummy driver) with every core busy and counts the
// frames the device asked for that the decode thread had not made.
void benchUnderruns(const std::filesystem::path& file, const std::string& kind, int seconds)
{
    engine::Player player(engine::makeSdlOutput());
    player.open(file);
    player.play();  // opens the device; its first frames are latency, not underruns
    player.stop();
    std::this_thread::sleep_for(300ms);
    bench::BusyCores busy(std::chrono::seconds(seconds + 10));
    const std::uint64_t before = player.unfilledFrames();
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    player.play();
    while (Clock::now() < end && !player.pollEnd()) {
        std::this_thread::sleep_for(250ms);  // the control's position timer
        (void)player.positionMs();
    }
    const std::int32_t playedMs = player.positionMs();
    const std::uint64_t unfilled = player.unfilledFrames() - before;
    player.stop();
    print("engine.underrun_frames_" + kind, "frames", static_cast<double>(unfilled), 0,
          std::to_string(playedMs / 1000) + " s of " + kind + " played in real time (SDL dummy driver, device buffer " +
              std::to_string(player.output().bufferFrames()) + " frames) with " + std::to_string(busy.threads()) +
              " threads keeping every core busy; frames the device found unfilled");
}

void benchCpu(const std::filesystem::path& file)
{
    engine::Player player(engine::makeSdlOutput());
    player.open(file);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    player.play();
    // The UI's timer reads the position ten times a second.
    const auto end = Clock::now() + 10s;
    while (Clock::now() < end) {
        std::this_thread::sleep_for(100ms);
        (void)player.positionMs();
    }
    getrusage(RUSAGE_SELF, &after);
    player.stop();
    const auto us = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
    };
    const double cpuMs = (us(after.ru_utime) - us(before.ru_utime) + us(after.ru_stime) - us(before.ru_stime)) / 1000;
    print("engine.realtime_play_cpu", "%", cpuMs / 10000 * 100, 1.0,
          "CPU time of all threads over 10 s of real-time play of a 44.1 kHz stereo 16-bit WAV, SDL dummy driver");
}

// Runs this program on file in a child process; returns the child's peak RSS in MB (its own
// high-water mark, read by the child: a parent's figures would count the parent's memory).
double playOffline(const std::filesystem::path& file)
{
    const std::string command =
        "'" + std::filesystem::read_symlink("/proc/self/exe").string() + "' --play-offline '" + file.string() + "'";
    FILE* child = ::popen(command.c_str(), "r");
    long kb = -1;
    if (!child || std::fscanf(child, "%ld", &kb) != 1 || ::pclose(child) != 0 || kb < 0) {
        std::fprintf(stderr, "bench_engine: playing %s failed\n", file.c_str());
        std::exit(1);
    }
    return static_cast<double>(kb) / 1024.0;
}

void benchMemory(const testsupport::TempDir& dir)
{
    const auto small = dir / "1MB.wav";
    const auto large = dir / "1GB.wav";
    const auto sample = [](std::int64_t frame) { return static_cast<std::int16_t>((frame * 37) % 20000 - 10000); };
    constexpr std::int64_t kSmallFrames = 1'000'000 / 4;
    constexpr std::int64_t kLargeFrames = 1'000'000'000 / 4;
    bench::writeWav(small, kSmallFrames, sample);
    bench::writeWav(large, kLargeFrames, sample);
    const double smallMb = playOffline(small);
    const auto start = Clock::now();
    const double largeMb = playOffline(large);
    const double largeSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::filesystem::remove(large);
    print("engine.play_1MB_peak_rss", "MB", smallMb, std::nullopt,
          "peak RSS of a process playing a 1 MB WAV to its end (manual output)");
    print("engine.play_1GB_peak_rss", "MB", largeMb, std::nullopt,
          "peak RSS of a process playing a 1 GB WAV to its end (manual output)");
    print("engine.play_1GB_extra_rss", "MB", largeMb - smallMb, 16, "peak RSS playing 1 GB less peak RSS playing 1 MB");
    print("engine.offline_play_speed", "x real time", static_cast<double>(kLargeFrames) / 44100 / largeSeconds,
          std::nullopt,
          "1 GB WAV (" + std::to_string(kLargeFrames / 44100) +
              " s) played through the manual output, as fast as it pulls");
}

// The high-water mark of this process's resident memory, in kB, or -1.
long peakRssKb()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    std::fclose(status);
    return kb;
}

// Child mode: plays file on the manual output as fast as it pulls, to its end, and prints its
// peak RSS in kB.
int playToTheEnd(const char* file)
{
    engine::Player player(std::make_unique<engine::ManualOutput>());
    player.open(file);
    player.play();
    auto& output = static_cast<engine::ManualOutput&>(player.output());
    std::vector<float> block(2 * 4096);
    while (!player.pollEnd()) output.pull(block.data(), 4096);
    if (player.positionMs() != player.lengthMs()) return 1;
    std::printf("%ld\n", peakRssKb());
    return 0;
}

// The first MIDI file opened, against the second: without a preload the first waits for the
// SoundFont; with one started as the control starts it, while the splash stands (5 s; 2 s
// here), it should cost what the second does.
void benchFirstMidiOpen(const testsupport::TempDir& dir)
{
    const auto midi = dir / "note.mid";
    {
        const unsigned char bytes[] = {'M', 'T', 'h', 'd', 0,  0, 0,    6,  0,   0,  0,    1,  0, 96, 'M',  'T',  'r',
                                       'k', 0,   0,   0,   12, 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0,  0xFF, 0x2F, 0};
        std::FILE* out = std::fopen(midi.c_str(), "wb");
        std::fwrite(bytes, 1, sizeof bytes, out);
        std::fclose(out);
    }
    const auto openMs = [&](engine::Player& player) {
        const auto start = Clock::now();
        player.open(midi);
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    for (const bool preload : {false, true}) {
        engine::Player player(std::make_unique<engine::ManualOutput>());
        if (preload) {
            player.preloadSoundFont();
            std::this_thread::sleep_for(2s);
        }
        const double first = openMs(player);
        const double second = openMs(player);
        const std::string how = preload ? "after_preload" : "without_preload";
        print("first_midi_open_" + how, "ms", first, std::nullopt,
              "open a one-note MIDI file, SoundFont not yet taken");
        print("second_midi_open_" + how, "ms", second, std::nullopt, "open it again");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--play-offline") return playToTheEnd(argv[2]);
    int underrunSeconds = 60;
    const bool latencyOnly = argc == 2 && std::string(argv[1]) == "--latency-only";
    if (argc == 3 && std::string(argv[1]) == "--underrun-seconds")
        underrunSeconds = std::atoi(argv[2]);
    else if (argc != 1 && !latencyOnly) {
        std::fprintf(stderr, "usage: bench_engine [--underrun-seconds N | --latency-only]\n");
        return 2;
    }
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    testsupport::TempDir dir;
    const auto marks = dir / "marks.wav";
    bench::writeWav(marks, kMarkFrames, [](std::int64_t frame) {
        return static_cast<std::int16_t>(frame < kMarkFrames / 2 ? 8192 : -8192);
    });
    benchLatency(marks, {"engine.", "SDL dummy driver"});
    benchPulseLatency(marks, dir);
    if (latencyOnly) return 0;
    if (underrunSeconds > 0) {
        const auto longWav = dir / "long.wav";
        const std::int64_t frames = std::int64_t{underrunSeconds + 5} * 44100;
        bench::writeWav(longWav, frames,
                        [](std::int64_t frame) { return static_cast<std::int16_t>((frame * 37) % 20000 - 10000); });
        benchUnderruns(longWav, "wav", underrunSeconds);
        const auto longMidi = dir / "long.mid";
        writeMidi(longMidi, underrunSeconds + 5);
        benchUnderruns(longMidi, "midi", underrunSeconds);
    }
    benchCpu(marks);
    benchMemory(dir);
    benchFirstMidiOpen(dir);
    return 0;
}
