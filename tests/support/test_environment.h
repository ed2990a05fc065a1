#pragma once
// Every test executable runs apart from the machine and its user: a home, data, config and cache
// folders of its own, all empty, and a SoundFont the tests name, so that the suite gives the
// same result whatever SoundFonts, settings and files a machine has.

#include <filesystem>

namespace testsupport {

// The variable that points the suite at a real General MIDI SoundFont instead of the test
// SoundFont (scripts/test runs the MIDI tests once more with the packaged one).
inline constexpr const char* kTestSoundFontVariable = "MELLORIN_TEST_SOUNDFONT";

// Call first in main(), before any library reads the environment. Sets HOME, XDG_DATA_HOME,
// XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_DATA_DIRS to empty folders kept for the run, and
// MELLORIN_SOUNDFONT to the file named by MELLORIN_TEST_SOUNDFONT, or else to the test
// SoundFont (test_soundfont.h) written there.
void isolateFromTheMachine();

// The SoundFont the MIDI tests hear; isolateFromTheMachine() must have run.
const std::filesystem::path& soundFontInUse();

}  // namespace testsupport
