#include "synth.h"

#include "automation/runtime_error.h"

namespace engine::midi {
namespace {

// FluidSynth reports every loaded SoundFont and setting on stderr; only its errors are news.
void quietFluidSynth(const FluidSynthFunctions& f)
{
    for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG}) f.fluid_set_log_function(level, nullptr, nullptr);
}

}  // namespace

Result<std::unique_ptr<MidiSynth>> MidiSynth::make(int sampleRate)
{
    const Result<const FluidSynthFunctions*> loaded = fluidSynth();
    if (!loaded) return loaded.error();
    const FluidSynthFunctions& f = **loaded;
    quietFluidSynth(f);
    // FluidSynth loads a SoundFont's samples with OpenMP tasks; a team of a thread per core
    // takes two to four times as long for a General MIDI SoundFont as this thread alone
    // (OpenMP's setting is the calling thread's own), and spins on after.
    if (f.omp_set_num_threads) f.omp_set_num_threads(1);
    std::unique_ptr<MidiSynth> made(new MidiSynth(f));
    made->settings_ = f.new_fluid_settings();
    if (!made->settings_) return Error::withDetail(automation::err::OutOfMemory, "FluidSynth's settings");
    f.fluid_settings_setnum(made->settings_, "synth.sample-rate", sampleRate);
    f.fluid_settings_setnum(made->settings_, "synth.gain", kGain);
    // One thread at a time calls the synth (see the header), so its API needs no mutex.
    f.fluid_settings_setint(made->settings_, "synth.threadsafe-api", 0);
    return made;
}

bool MidiSynth::start(const std::filesystem::path& soundFont)
{
    const FluidSynthFunctions& f = *fluid_;
    if (!synth_) synth_ = f.new_fluid_synth(settings_);
    if (!synth_ || f.fluid_synth_sfload(synth_, soundFont.c_str(), 1) == FLUID_FAILED) return false;
    soundFont_ = soundFont;
    blockFrames_ = f.fluid_synth_get_internal_bufsize(synth_);
    return true;
}

Result<std::unique_ptr<MidiSynth>> MidiSynth::load(int sampleRate, SoundFontSearch search)
{
    Result<std::unique_ptr<MidiSynth>> made = make(sampleRate);
    if (!made) return made;
    MidiSynth& synth = **made;
    const FluidSynthFunctions& f = *synth.fluid_;
    char* fluidDefault = nullptr;
    if (search.useFluidDefault &&
        f.fluid_settings_dupstr(synth.settings_, "synth.default-soundfont", &fluidDefault) == FLUID_OK &&
        fluidDefault) {
        if (*fluidDefault) search.fluidDefault = fluidDefault;
        f.fluid_free(fluidDefault);
    }
    const auto candidates = soundFontCandidates(search);
    for (const auto& candidate : candidates) {
        if (synth.start(candidate)) return made;
        if (!synth.synth_) return Error::withDetail(automation::err::OutOfMemory, "FluidSynth's synthesizer");
    }
    return noSoundFont(candidates);
}

Result<std::unique_ptr<MidiSynth>> MidiSynth::loadSoundFont(int sampleRate, const std::filesystem::path& soundFont)
{
    Result<std::unique_ptr<MidiSynth>> made = make(sampleRate);
    if (!made) return made;
    if ((*made)->start(soundFont)) return made;
    if (!(*made)->synth_) return Error::withDetail(automation::err::OutOfMemory, "FluidSynth's synthesizer");
    return noSoundFont({soundFont});
}

MidiSynth::~MidiSynth()
{
    fluid_->delete_fluid_synth(synth_);
    fluid_->delete_fluid_settings(settings_);
}

}  // namespace engine::midi
