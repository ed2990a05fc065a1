#pragma once
// Standard MIDI Files as a Source: stereo float at the context's MIDI rate, rendered by the
// context's shared synthesizer (see synth.h for which thread may call what); read offline
// (Source::readOffline), by synthesizers of its own on several threads (group_render.h).

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/result.h"
#include "engine/source.h"

namespace engine::midi {

// Reads the whole file from bytes (MIDI files are small), then loads the context's SoundFont
// if no MIDI file has before. Error 321 for a file that is not a playable MIDI file, 53 naming
// the packages to install when no SoundFont is found (see SourceContext::Impl). Never throws.
// name names the file in those messages.
Result<std::unique_ptr<Source>> openMidiSource(std::span<const std::uint8_t> bytes, const std::string& name,
                                               SourceContext& context);

}  // namespace engine::midi
