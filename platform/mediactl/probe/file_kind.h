#pragma once

#include <string>

namespace probe {

// A Standard MIDI File, bare or in a RIFF RMID wrapper, by its first bytes.
bool looksLikeMidi(const std::string& file);

}  // namespace probe
