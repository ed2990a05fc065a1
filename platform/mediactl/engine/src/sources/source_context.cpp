#include "midi/synth.h"
#include "source_context_impl.h"

#include <system_error>

namespace engine {

SourceContext::Impl::Impl(int rate) : midiSampleRate(rate) {}

SourceContext::Impl::~Impl()
{
    if (!loader.joinable()) return;
    // A load from a file system that crawls or stalls is left to finish on its own: it holds
    // nothing of the context (its promise, rate and search are its own), and frees the
    // synthesizer it makes when it ends. One from a disk ends well within the wait.
    if (loading.wait_for(kLoadWait) == std::future_status::ready)
        loader.join();  // it has only to return
    else
        loader.detach();
}

void SourceContext::Impl::preloadMidiSynth()
{
    std::lock_guard lock(mutex);
    if (synth || loading.valid()) return;
    // Read here, not on the loading thread: the environment is not safe to read beside a
    // thread that may change it.
    loadingSearch = midi::SoundFontSearch::fromEnvironment();
    std::promise<Result<std::unique_ptr<midi::MidiSynth>>> loaded;
    loading = loaded.get_future();
    try {
        loader = std::thread([loaded = std::move(loaded), rate = midiSampleRate, search = loadingSearch]() mutable {
            // Nothing may leave the thread: what the load throws (memory) is thrown where the
            // synthesizer is asked for.
            try {
                loaded.set_value(midi::MidiSynth::load(rate, search));
            } catch (...) {
                loaded.set_exception(std::current_exception());
            }
        });
    } catch (const std::system_error&) {
        loading = {};  // no thread to be had: the first MIDI file loads it
    }
}

Result<midi::MidiSynth*> SourceContext::Impl::midiSynth()
{
    const midi::SoundFontSearch search = midi::SoundFontSearch::fromEnvironment();
    std::lock_guard lock(mutex);
    if (loading.valid()) {
        loading.wait();
        loader.join();
        Result<std::unique_ptr<midi::MidiSynth>> loaded = loading.get();  // or what the load threw
        if (search == loadingSearch) {
            if (!loaded) return loaded.error();  // the next call tries again, here
            synth = std::move(*loaded);
        }
    }
    if (!synth) {
        Result<std::unique_ptr<midi::MidiSynth>> loaded = midi::MidiSynth::load(midiSampleRate, search);
        if (!loaded) return loaded.error();
        synth = std::move(*loaded);
    }
    return synth.get();
}

SourceContext::SourceContext(int midiSampleRate) : impl_(std::make_unique<Impl>(midiSampleRate)) {}
SourceContext::~SourceContext() = default;

SourceContext::Impl& implOf(SourceContext& context) { return *context.impl_; }

int SourceContext::midiSampleRate() const { return impl_->midiSampleRate; }

void SourceContext::preloadMidi() { impl_->preloadMidiSynth(); }

}  // namespace engine
