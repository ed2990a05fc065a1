#include "fluidsynth_library.h"

#include <dlfcn.h>

#include "automation/runtime_error.h"
#include "loading/shared_library.h"

namespace engine::midi {
namespace {

// The soname of FluidSynth 2 (2.0 to 2.4).
constexpr const char* kSoname = "libfluidsynth.so.3";

void resolveAll(SharedLibrary& library, FluidSynthFunctions& f)
{
#define MELLORIN_RESOLVE(name) library.resolve(f.name, #name)
    MELLORIN_RESOLVE(fluid_audio_driver_register);
    MELLORIN_RESOLVE(new_fluid_settings);
    MELLORIN_RESOLVE(delete_fluid_settings);
    MELLORIN_RESOLVE(fluid_settings_setnum);
    MELLORIN_RESOLVE(fluid_settings_setint);
    MELLORIN_RESOLVE(fluid_settings_dupstr);
    MELLORIN_RESOLVE(fluid_free);
    MELLORIN_RESOLVE(fluid_set_log_function);
    MELLORIN_RESOLVE(new_fluid_synth);
    MELLORIN_RESOLVE(delete_fluid_synth);
    MELLORIN_RESOLVE(fluid_synth_sfload);
    MELLORIN_RESOLVE(fluid_synth_get_internal_bufsize);
    MELLORIN_RESOLVE(fluid_synth_write_float);
    MELLORIN_RESOLVE(fluid_synth_noteon);
    MELLORIN_RESOLVE(fluid_synth_noteoff);
    MELLORIN_RESOLVE(fluid_synth_key_pressure);
    MELLORIN_RESOLVE(fluid_synth_cc);
    MELLORIN_RESOLVE(fluid_synth_program_change);
    MELLORIN_RESOLVE(fluid_synth_channel_pressure);
    MELLORIN_RESOLVE(fluid_synth_pitch_bend);
    MELLORIN_RESOLVE(fluid_synth_sysex);
    MELLORIN_RESOLVE(fluid_synth_all_sounds_off);
    MELLORIN_RESOLVE(fluid_synth_system_reset);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    MELLORIN_RESOLVE(fluid_synth_set_sample_rate);
#pragma GCC diagnostic pop
#undef MELLORIN_RESOLVE
}

Result<FluidSynthFunctions> load()
{
    Result<FluidSynthFunctions> loaded =
        loadFunctions<FluidSynthFunctions>({kSoname, automation::err::CantCreateObject,
                                            "FluidSynth could not be loaded for MIDI", "libfluidsynth3", "MIDI"},
                                           resolveAll);
    if (!loaded) return loaded;
    FluidSynthFunctions& f = *loaded;
    // The engine renders through its own output and never starts a FluidSynth audio driver.
    // Registered, their settings would be made with every synthesizer's settings, and SDL's
    // lists SDL's devices whenever SDL audio is up: from the loading thread, while the output
    // opens its device on another.
    const char* noAudioDrivers[] = {nullptr};
    f.fluid_audio_driver_register(noAudioDrivers);
    // Only if FluidSynth brought OpenMP in with it.
    if (void* openMp = ::dlopen("libgomp.so.1", RTLD_NOW | RTLD_NOLOAD))
        f.omp_set_num_threads = reinterpret_cast<void (*)(int)>(::dlsym(openMp, "omp_set_num_threads"));
    return loaded;
}

}  // namespace

Result<const FluidSynthFunctions*> fluidSynth()
{
    static const Result<FluidSynthFunctions> loaded = load();
    if (!loaded) return loaded.error();
    return &*loaded;
}

}  // namespace engine::midi
