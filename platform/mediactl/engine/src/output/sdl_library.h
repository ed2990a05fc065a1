#pragma once
// SDL, loaded the first time the engine needs it (a device to play on, or a rate or channel
// conversion), not when the process starts: it pulls in some fifty libraries (X11, Wayland,
// PulseAudio...), which a process that only opens files at the device's own rate never uses.
//
// Threads: any; the first call loads the library, concurrent ones wait for it, and every call
// gets the same answer. The library is never unloaded.

#include <SDL.h>

#include "engine/result.h"

namespace engine {

// The functions the engine calls, named as SDL names them.
struct SdlFunctions {
    decltype(&::SDL_GetError) SDL_GetError;
    decltype(&::SDL_SetHint) SDL_SetHint;
    decltype(&::SDL_InitSubSystem) SDL_InitSubSystem;
    decltype(&::SDL_QuitSubSystem) SDL_QuitSubSystem;
    decltype(&::SDL_OpenAudioDevice) SDL_OpenAudioDevice;
    decltype(&::SDL_PauseAudioDevice) SDL_PauseAudioDevice;
    decltype(&::SDL_CloseAudioDevice) SDL_CloseAudioDevice;
    decltype(&::SDL_GetAudioDeviceStatus) SDL_GetAudioDeviceStatus;
    decltype(&::SDL_PeepEvents) SDL_PeepEvents;
    decltype(&::SDL_NewAudioStream) SDL_NewAudioStream;
    decltype(&::SDL_FreeAudioStream) SDL_FreeAudioStream;
    decltype(&::SDL_AudioStreamPut) SDL_AudioStreamPut;
    decltype(&::SDL_AudioStreamGet) SDL_AudioStreamGet;
    decltype(&::SDL_AudioStreamAvailable) SDL_AudioStreamAvailable;
    decltype(&::SDL_AudioStreamFlush) SDL_AudioStreamFlush;
    decltype(&::SDL_AudioStreamClear) SDL_AudioStreamClear;
};

// SDL's functions, or why SDL could not be loaded (a sentence naming the library).
Result<const SdlFunctions*> sdl();

}  // namespace engine
