#include "synth.h"

#include "automation/runtime_error.h"

namespace engine::midi {
namespace {

// FluidSynth reports every loaded SoundFont and setting on stderr; only its errors are news.
void quietFluidSynth()
{
    for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, nullptr, nullptr);
}

}  // namespace

MidiSynth::MidiSynth(int sampleRate, SoundFontSearch search)
{
    quietFluidSynth();
    settings_ = new_fluid_settings();
    if (!settings_) throw automation::RuntimeError(automation::err::OutOfMemory);
    fluid_settings_setnum(settings_, "synth.sample-rate", sampleRate);
    // One thread at a time calls the synth (see the header), so its API needs no mutex.
    fluid_settings_setint(settings_, "synth.threadsafe-api", 0);

    char* fluidDefault = nullptr;
    if (search.useFluidDefault &&
        fluid_settings_dupstr(settings_, "synth.default-soundfont", &fluidDefault) == FLUID_OK && fluidDefault) {
        if (*fluidDefault) search.fluidDefault = fluidDefault;
        fluid_free(fluidDefault);
    }

    synth_ = new_fluid_synth(settings_);
    if (!synth_) {
        delete_fluid_settings(settings_);
        throw automation::RuntimeError(automation::err::OutOfMemory);
    }
    const auto candidates = soundFontCandidates(search);
    for (const auto& candidate : candidates) {
        if (fluid_synth_sfload(synth_, candidate.c_str(), 1) != FLUID_FAILED) {
            soundFont_ = candidate;
            break;
        }
    }
    if (soundFont_.empty()) {
        delete_fluid_synth(synth_);
        delete_fluid_settings(settings_);
        throw automation::RuntimeError(automation::err::FileNotFound, noSoundFontMessage(candidates));
    }
    blockFrames_ = fluid_synth_get_internal_bufsize(synth_);
}

MidiSynth::~MidiSynth()
{
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
}

}  // namespace engine::midi
