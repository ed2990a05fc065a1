#include "automation/runtime_error.h"
#include "midi/synth.h"
#include "source_context_impl.h"

namespace engine {

SourceContext::Impl::Impl(int rate) : midiSampleRate(rate) {}

SourceContext::Impl::~Impl()
{
    if (loading.valid()) loading.wait();
}

void SourceContext::Impl::preloadMidiSynth()
{
    if (synth || loading.valid()) return;
    // Read here, not on the loading thread: the environment is not safe to read beside a
    // thread that may change it.
    loadingSearch = midi::SoundFontSearch::fromEnvironment();
    loading = std::async(std::launch::async, [rate = midiSampleRate, search = loadingSearch] {
        return std::make_unique<midi::MidiSynth>(rate, search);
    });
}

midi::MidiSynth& SourceContext::Impl::midiSynth()
{
    const midi::SoundFontSearch search = midi::SoundFontSearch::fromEnvironment();
    if (loading.valid()) {
        const bool sameSearch = search == loadingSearch;
        try {
            std::unique_ptr<midi::MidiSynth> loaded = loading.get();
            if (sameSearch) synth = std::move(loaded);
        } catch (const automation::RuntimeError&) {
            if (sameSearch) throw;  // the next call tries again, here
        }
    }
    if (!synth) synth = std::make_unique<midi::MidiSynth>(midiSampleRate, search);
    return *synth;
}

SourceContext::SourceContext(int midiSampleRate) : impl_(std::make_unique<Impl>(midiSampleRate)) {}
SourceContext::~SourceContext() = default;

SourceContext::Impl& implOf(SourceContext& context) { return *context.impl_; }

int SourceContext::midiSampleRate() const { return impl_->midiSampleRate; }

void SourceContext::preloadMidi() { impl_->preloadMidiSynth(); }

}  // namespace engine
