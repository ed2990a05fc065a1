#pragma once
// A small General MIDI SoundFont that the tests write for themselves, so that what a MIDI test
// hears does not depend on the SoundFonts a machine happens to have. Every melodic program of
// bank 0 and the drum kit (bank 128, program 0) play one looped, single-cycle wave: program p
// plays wave p % 4 (a sine, or a sine with some of its 2nd, 3rd or 4th harmonic), so a wrong
// program sounds different.
// The waves loop without end at 1/2 full scale, rise over 20 ms and die away 20 ms after the
// note is released.

#include <filesystem>

namespace testsupport {

void writeTestSoundFont(const std::filesystem::path& file);

}  // namespace testsupport
