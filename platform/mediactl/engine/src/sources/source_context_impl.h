#pragma once
// What a SourceContext holds: the MIDI rate and, from the first MIDI file on, the synthesizer
// every MIDI source of the context shares. midiSynth() is called on the thread that opens
// files.

#include <memory>

#include "engine/source.h"

namespace engine {
namespace midi {
class MidiSynth;
}

struct SourceContext::Impl {
    explicit Impl(int rate);
    ~Impl();

    // Creates the synthesizer and loads the SoundFont on first use; throws RuntimeError 53
    // when no SoundFont loads, and tries again on the next call.
    midi::MidiSynth& midiSynth();

    int midiSampleRate;
    std::unique_ptr<midi::MidiSynth> synth;
};

SourceContext::Impl& implOf(SourceContext& context);

}  // namespace engine
