/*
 * Opens the given files one after another through a single player and times each open on the
 * steady clock. A file that fails gets an error line and turns the exit status to 1, but the loop
 * goes on.
 */
#include <chrono>

#include "automation/runtime_error.h"
#include "commands.h"
#include "engine/player.h"
#include "json_line.h"

namespace probe {

namespace {

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int openFiles(const std::vector<std::string>& files)
{
    engine::Player player(std::make_unique<engine::ManualOutput>());
    bool soundFontLoaded = false;
    bool allOpened = true;
    for (const std::string& file : files) {
        try {
            if (!soundFontLoaded && engine::isMidiFile(file)) {
                // The first MIDI file loads the SoundFont, once per player: timed on its own
                // so that open_ms is what every later MIDI file costs.
                const auto start = std::chrono::steady_clock::now();
                // This open is extra: the same file is opened again below for its open_ms line.
                player.open(file);
                JsonLine().text("file", file).number("soundfont_load_ms", msSince(start)).print();
                // Reached only when the open succeeded; after an error the next MIDI file is timed
                // as the loading one again.
                soundFontLoaded = true;
            }
            const auto start = std::chrono::steady_clock::now();
            player.open(file);
            const std::int32_t length = player.lengthMs();
            // Taken after lengthMs(), so open_ms includes asking for the length, but not the
            // isMidiFile() check.
            const double openMs = msSince(start);
            JsonLine().text("file", file).integer("length_ms", length).number("open_ms", openMs).print();
        } catch (const automation::RuntimeError& error) {
            JsonLine::printError(file, error.number(), error.description());
            allOpened = false;
        }
    }
    return allOpened ? 0 : 1;
}

}  // namespace probe
