/*
 * The first setup call creates one process-wide state, a temporary root and a SoundFont path, and
 * points the environment at it; later calls change nothing.
 */
#include "test_environment.h"

#include <cstdlib>
#include <memory>

#include "sound_files.h"
#include "test_soundfont.h"

namespace testsupport {
namespace {

struct Isolation {
    TempDir root;
    std::filesystem::path soundFont;
};

std::unique_ptr<Isolation>& isolation()
{
    // Static, so the root lives until normal exit, past the end of main().
    static std::unique_ptr<Isolation> state;
    return state;
}

std::filesystem::path emptyFolder(const TempDir& root, const char* name)
{
    std::filesystem::create_directories(root / name);
    return root / name;
}

}  // namespace

void isolateFromTheMachine()
{
    auto& state = isolation();
    if (state) return;
    state = std::make_unique<Isolation>();
    // Only the first pair names its type, from which the list's type is deduced. setenv copies the
    // value, so the temporary path may go afterwards.
    for (const auto& [variable, folder] : {std::pair{"HOME", "home"},
                                           {"XDG_DATA_HOME", "data"},
                                           {"XDG_CONFIG_HOME", "config"},
                                           {"XDG_CACHE_HOME", "cache"},
                                           {"XDG_DATA_DIRS", "data-dirs"}})
        ::setenv(variable, emptyFolder(state->root, folder).c_str(), 1);

    // A variable set to "" counts as unset and gets the generated file.
    if (const char* named = std::getenv(kTestSoundFontVariable); named && *named) {
        state->soundFont = named;
    } else {
        state->soundFont = state->root / "test-waves.sf2";
        writeTestSoundFont(state->soundFont);
    }
    ::setenv("MELLORIN_SOUNDFONT", state->soundFont.c_str(), 1);
}

// Dereferences a pointer that stays null until setup has run.
const std::filesystem::path& soundFontInUse() { return isolation()->soundFont; }

}  // namespace testsupport
