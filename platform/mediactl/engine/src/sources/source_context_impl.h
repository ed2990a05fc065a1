#pragma once
// What a SourceContext holds: the MIDI rate and the synthesizer every MIDI source of the context
// shares, loaded in the background from preloadMidiSynth() on, or else on the first MIDI file.
//
// Threads: preloadMidiSynth() and midiSynth() may be called on any thread, several at once
// (files are opened on workers): mutex orders them, and a midiSynth() waiting for a load holds
// it, so a second MIDI file waits for the same load rather than starting its own. The
// loading thread is the only one that touches the synthesizer until midiSynth() has taken it
// from the future (which orders the two) and joined the thread; from then on the synthesizer
// goes to the sources, as synth.h says. A context destroyed while the load is under way waits
// for it a moment and then leaves the loading thread behind rather than wait for a slow file
// system; that thread owns all it touches.

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/result.h"
#include "engine/source.h"
#include "midi/soundfont_finder.h"

namespace engine {
namespace midi {
class MidiSynth;
}

struct SourceContext::Impl {
    explicit Impl(int rate);
    ~Impl();  // waits kLoadWait at most for a load under way

    // Half of the second that ending the program may take; a General MIDI SoundFont loads
    // from a disk in a tenth of it.
    static constexpr auto kLoadWait = std::chrono::milliseconds(400);

    // Starts loading the SoundFont on a thread of its own, as the environment names it now.
    void preloadMidiSynth();
    // The synthesizer, waiting for a load under way; loads it here if none was started, or if
    // the environment now names another search than the one the load used. Error 53 when no
    // SoundFont loads; the next call tries again.
    Result<midi::MidiSynth*> midiSynth();

    const int midiSampleRate;
    std::mutex mutex;  // guards what follows
    std::unique_ptr<midi::MidiSynth> synth;
    std::future<Result<std::unique_ptr<midi::MidiSynth>>> loading;
    std::thread loader;                   // the thread that fulfils loading
    midi::SoundFontSearch loadingSearch;  // what loading was started with
};

SourceContext::Impl& implOf(SourceContext& context);

}  // namespace engine
