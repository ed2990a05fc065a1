#pragma once
// What a SourceContext holds: the MIDI rate and, from the first MIDI file on, the synthesis
// setup every MIDI source of the context shares. Used on the UI thread (opening files).

#include "engine/source.h"

namespace engine {

struct SourceContext::Impl {
    explicit Impl(int rate) : midiSampleRate(rate) {}
    int midiSampleRate;
};

}  // namespace engine
