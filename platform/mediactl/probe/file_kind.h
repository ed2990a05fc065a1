#pragma once

#include <string>

namespace probe {

// Whether the engine takes the file for a MIDI file, by its first bytes as openSource does.
bool looksLikeMidi(const std::string& file);

}  // namespace probe
