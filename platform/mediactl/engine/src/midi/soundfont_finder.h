#pragma once
// Where the General MIDI SoundFont is looked for, in order:
//   1. the file named by the environment variable MELLORIN_SOUNDFONT;
//   2. FluidSynth's setting synth.default-soundfont;
//   3. for each data directory ($XDG_DATA_HOME, default ~/.local/share, then each of
//      $XDG_DATA_DIRS, default /usr/local/share:/usr/share): sounds/sf3/default-GM.sf3,
//      sounds/sf2/default-GM.sf2, soundfonts/default.sf2, then every *.sf2 and *.sf3 in
//      sounds/sf3, sounds/sf2 and soundfonts, sorted by name.
// Only files that exist are listed; the caller loads the first one FluidSynth accepts.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/result.h"

namespace engine::midi {

inline constexpr const char* kSoundFontVariable = "MELLORIN_SOUNDFONT";

struct SoundFontSearch {
    std::optional<std::string> variable;      // MELLORIN_SOUNDFONT
    bool useFluidDefault = true;              // whether to ask FluidSynth for fluidDefault
    std::optional<std::string> fluidDefault;  // synth.default-soundfont
    std::optional<std::string> xdgDataHome;
    std::optional<std::string> xdgDataDirs;
    std::optional<std::string> home;

    // The search as this process's environment states it; fluidDefault is left to whoever
    // holds FluidSynth's settings.
    static SoundFontSearch fromEnvironment();
    bool operator==(const SoundFontSearch&) const = default;
};

std::vector<std::filesystem::path> soundFontCandidates(const SoundFontSearch& search);

// The error when no SoundFont can be loaded, 53 naming the packages to install; unloadable
// names the files that were found but that FluidSynth refused.
Error noSoundFont(const std::vector<std::filesystem::path>& unloadable = {});

}  // namespace engine::midi
