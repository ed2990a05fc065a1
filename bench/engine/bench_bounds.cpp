// bench_bounds: the decode thread's work bounded on a hostile MIDI file, and what the player
// costs while nothing plays. Prints one JSON object per line. Each figure is measured in a
// child process of its own, so that peak memory is that work's alone.
//
//   hostile_midi_*: 8 MiB of running-status note-ons, all at tick 0 (0.26 s long), rendered to
//     its end on the manual output (time, peak memory), played on SDL's dummy driver (how long
//     a seek and the next file take to be heard while it plays), and the player destroyed as
//     its decode thread starts on it (the control closing);
//   idle_wakeups_per_second: every thread of the process, paused and stopped on the dummy
//     driver, counted from /proc once play has settled.
//
// Uses the player's public interface only, so that it builds against earlier engines too.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/player.h"
#include "fixtures.h"
#include "sound_files.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kHostileBytes = 8u << 20;

void print(const std::string& name, const char* unit, double value, const std::string& work)
{
    std::printf("{\"name\": \"%s\", \"unit\": \"%s\", \"value\": %.3f, \"work\": \"%s\"}\n", name.c_str(), unit, value,
                work.c_str());
    std::fflush(stdout);
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A type 0 file of kHostileBytes: one note-on, then running-status note-ons cycling through the
// keys, all at tick 0, and the end of the track 250 ticks later.
void writeHostileMidi(const std::filesystem::path& file)
{
    std::string body = {'\x00', '\x90', '\x3c', '\x64'};
    const std::string end = {'\x81', '\x7a', '\xff', '\x2f', '\x00'};
    for (int key = 0; 22 + body.size() + 3 + end.size() <= kHostileBytes; key = (key + 1) % 128)
        body += {'\x00', static_cast<char>(key), '\x64'};
    body += end;
    const auto be32 = [](std::size_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    std::ofstream out(file, std::ios::binary);
    out << "MThd" << be32(6) << std::string{0, 0, 0, 1, 1, '\xe0'} << "MTrk" << be32(body.size()) << body;
}

// Peak resident memory of this process so far, in MB.
double peakRssMb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Voluntary and involuntary context switches of every thread of this process.
long wakeUps()
{
    long total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.find("ctxt_switches:") != std::string::npos) total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

// Runs work in a child process and waits for it.
void inChild(const std::function<void()>& work)
{
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        work();
        std::fflush(stdout);
        std::_Exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

bool eventually(const std::function<bool()>& done)
{
    const auto deadline = Clock::now() + 60s;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

void benchHostileRender(const std::filesystem::path& midi)
{
    inChild([&] {
        const auto start = Clock::now();
        engine::Player player(std::make_unique<engine::ManualOutput>());
        player.open(midi);
        player.play();
        auto& device = static_cast<engine::ManualOutput&>(player.output());
        std::vector<float> block(2 * 4096);
        while (!player.pollEnd()) device.pull(block.data(), 4096);
        const double ms = msSince(start);
        print("hostile_midi_render", "ms", ms,
              "8 MiB of note-ons at tick 0, 0.26 s, rendered to its end, SoundFont load included");
        const double fileMb = static_cast<double>(kHostileBytes) / (1 << 20);
        print("hostile_midi_peak_rss", "MB", peakRssMb(),
              "the same, whole process (16 x the file: " + std::to_string(16 * fileMb) + " MB)");
    });
}

void benchHostileCommands(const std::filesystem::path& midi, const std::filesystem::path& wav)
{
    inChild([&] {
        std::optional<engine::Player> player(std::in_place, engine::makeSdlOutput());
        player->open(midi);
        player->play();
        std::this_thread::sleep_for(100ms);
        auto start = Clock::now();
        player->seek(100);
        const bool sought = eventually([&] { return player->positionMs() > 100 || player->pollEnd(); });
        print("hostile_midi_seek", "ms", sought ? msSince(start) : -1,
              "seek while the hostile MIDI plays, to frames heard from there");
        player->open(wav);
        start = Clock::now();
        player->play();
        const bool next = eventually([&] { return player->positionMs() > 0; });
        print("hostile_midi_next_file", "ms", next ? msSince(start) : -1,
              "the next file's play to its first frames heard");
    });
    // On the manual output, whose close costs nothing, the player's destruction is the wait for
    // the decode thread: play has just made it start on the song.
    inChild([&] {
        std::optional<engine::Player> player(std::in_place, std::make_unique<engine::ManualOutput>());
        player->open(midi);
        player->play();
        const auto start = Clock::now();
        player.reset();
        print("hostile_midi_close", "ms", msSince(start),
              "destroying the player as it starts on the hostile MIDI: the wait for the decode thread (target 100)");
    });
}

void benchIdle(const std::filesystem::path& wav)
{
    for (const bool pause : {true, false}) {
        inChild([&] {
            engine::Player player(engine::makeSdlOutput());
            player.open(wav);
            player.play();
            std::this_thread::sleep_for(300ms);
            pause ? player.pause() : player.stop();
            std::this_thread::sleep_for(1500ms);  // past the output's grace before it sleeps
            const long before = wakeUps();
            std::this_thread::sleep_for(2s);
            const double perSecond = static_cast<double>(wakeUps() - before) / 2.0;
            print(pause ? "idle_wakeups_paused" : "idle_wakeups_stopped", "per second", perSecond,
                  "every thread of the process, 2 s, SDL dummy driver, the bench's own sleeps included");
        });
    }
}

}  // namespace

int main()
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    testsupport::TempDir dir;
    const auto midi = dir / "hostile.mid";
    writeHostileMidi(midi);
    const auto wav = dir / "tone.wav";
    bench::writeWav(wav, 10 * 44100, [](std::int64_t frame) { return static_cast<std::int16_t>(frame % 100 * 300); });
    benchHostileRender(midi);
    benchHostileCommands(midi, wav);
    benchIdle(wav);
    return 0;
}
