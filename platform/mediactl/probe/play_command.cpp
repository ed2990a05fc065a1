/*
 * Plays one file in real time on the system output, for a limited time, and prints its cost as one
 * JSON line. Two snapshots of the process's resource usage bracket playback, and their difference
 * is the CPU time.
 */
#include <chrono>
#include <thread>

#include <sys/resource.h>

#include "automation/runtime_error.h"
#include "commands.h"
#include "engine/player.h"
#include "json_line.h"

namespace probe {

namespace {

// User plus system time, in seconds: 2 s and 500000 µs count as 2.5.
double cpuSeconds(const rusage& usage)
{
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

rusage usageNow()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage;
}

}  // namespace

int playFile(const std::string& file, double seconds)
{
    engine::Player player(engine::makeSystemOutput());
    player.open(file);

    // From here on: what playing costs, without the open (and any SoundFont load).
    const rusage before = usageNow();
    const auto start = std::chrono::steady_clock::now();
    player.play();
    int positionEvents = 0;
    std::int32_t lastMs = player.positionMs();
    bool ended = false;
    const auto limit = std::chrono::duration<double>(seconds);
    // The limit is tested only between sleeps, so a run overshoots: 1.1 s ends after five sleeps,
    // at about 1.25 s.
    while (std::chrono::steady_clock::now() - start < limit) {
        // The control's position timer (kPositionPollMs, 250 ms): a change of position is one
        // PositionChange event.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        ended = player.pollEnd();
        const std::int32_t ms = player.positionMs();
        // The end counts as an event even where the position stood still.
        if (ms != lastMs || ended) {
            ++positionEvents;
            lastMs = ms;
        }
        if (ended) break;
    }
    // Read before stop(), so that stopping cannot affect the figure.
    const std::int32_t mediaMs = player.positionMs();
    player.stop();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const rusage after = usageNow();
    const double cpu = cpuSeconds(after) - cpuSeconds(before);
    // 0.3 s of CPU over 10 s of media gives 3 percent; a position of 0 gives 0, not a division by
    // zero.
    JsonLine()
        .text("file", file)
        .number("wall_seconds", wall)
        .number("media_seconds", mediaMs / 1000.0)
        .number("cpu_seconds", cpu)
        .number("cpu_percent_of_media", mediaMs > 0 ? 100.0 * cpu / (mediaMs / 1000.0) : 0.0)
        .integer("peak_rss_kb", after.ru_maxrss)
        .integer("position_events", positionEvents)
        .boolean("ended", ended)
        .print();
    return 0;
}

}  // namespace probe
