#pragma once
// FluidSynth, loaded the first time MIDI needs it (the SoundFont preload or the first MIDI
// file), not when the process starts: it pulls in some sixty libraries (PulseAudio, JACK,
// GLib, readline...), which a process that opens only sampled files, as the probe's open of a
// WAV does, would load for nothing.
//
// Threads: any; the first call loads the library, concurrent ones wait for it, and every call
// gets the same answer. The library is never unloaded.

#include <fluidsynth.h>

#include "engine/result.h"

namespace engine::midi {

// The functions the engine calls, named as FluidSynth names them.
struct FluidSynthFunctions {
    decltype(&::fluid_audio_driver_register) fluid_audio_driver_register;
    decltype(&::new_fluid_settings) new_fluid_settings;
    decltype(&::delete_fluid_settings) delete_fluid_settings;
    decltype(&::fluid_settings_setnum) fluid_settings_setnum;
    decltype(&::fluid_settings_setint) fluid_settings_setint;
    decltype(&::fluid_settings_dupstr) fluid_settings_dupstr;
    decltype(&::fluid_free) fluid_free;
    decltype(&::fluid_set_log_function) fluid_set_log_function;
    decltype(&::new_fluid_synth) new_fluid_synth;
    decltype(&::delete_fluid_synth) delete_fluid_synth;
    decltype(&::fluid_synth_sfload) fluid_synth_sfload;
    decltype(&::fluid_synth_get_internal_bufsize) fluid_synth_get_internal_bufsize;
    decltype(&::fluid_synth_write_float) fluid_synth_write_float;
    decltype(&::fluid_synth_noteon) fluid_synth_noteon;
    decltype(&::fluid_synth_noteoff) fluid_synth_noteoff;
    decltype(&::fluid_synth_key_pressure) fluid_synth_key_pressure;
    decltype(&::fluid_synth_cc) fluid_synth_cc;
    decltype(&::fluid_synth_program_change) fluid_synth_program_change;
    decltype(&::fluid_synth_channel_pressure) fluid_synth_channel_pressure;
    decltype(&::fluid_synth_pitch_bend) fluid_synth_pitch_bend;
    decltype(&::fluid_synth_sysex) fluid_synth_sysex;
    decltype(&::fluid_synth_all_sounds_off) fluid_synth_all_sounds_off;
    decltype(&::fluid_synth_system_reset) fluid_synth_system_reset;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    decltype(&::fluid_synth_set_sample_rate) fluid_synth_set_sample_rate;  // see Sequencer::silence
#pragma GCC diagnostic pop
    // FluidSynth built with OpenMP loads samples and renders with OpenMP tasks; a team of
    // threads costs more than the work for one synthesizer (see MidiSynth::load and
    // Sequencer::restart). Null when FluidSynth has no OpenMP.
    void (*omp_set_num_threads)(int);
};

// FluidSynth's functions; error 429 naming the library when it cannot be loaded.
Result<const FluidSynthFunctions*> fluidSynth();

}  // namespace engine::midi
