#include "midi/synth.h"
#include "source_context_impl.h"

namespace engine {

SourceContext::Impl::Impl(int rate) : midiSampleRate(rate) {}
SourceContext::Impl::~Impl() = default;

midi::MidiSynth& SourceContext::Impl::midiSynth()
{
    if (!synth) synth = std::make_unique<midi::MidiSynth>(midiSampleRate, midi::SoundFontSearch::fromEnvironment());
    return *synth;
}

SourceContext::SourceContext(int midiSampleRate) : impl_(std::make_unique<Impl>(midiSampleRate)) {}
SourceContext::~SourceContext() = default;

SourceContext::Impl& implOf(SourceContext& context) { return *context.impl_; }

int SourceContext::midiSampleRate() const { return impl_->midiSampleRate; }

}  // namespace engine
