#include "source_context_impl.h"

namespace engine {

SourceContext::SourceContext(int midiSampleRate) : impl_(std::make_unique<Impl>(midiSampleRate)) {}
SourceContext::~SourceContext() = default;

int SourceContext::midiSampleRate() const { return impl_->midiSampleRate; }

}  // namespace engine
