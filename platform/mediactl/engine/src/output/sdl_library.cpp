/*
 * Loads SDL at run time and hands out a table of its functions: sdl() opens the library once by
 * its soname, and resolveAll fills the table that callers then use through a pointer.
 */
#include "sdl_library.h"

#include "automation/runtime_error.h"
#include "loading/shared_library.h"

namespace engine {
namespace {

// The soname of every SDL 2 release.
constexpr const char* kSoname = "libSDL2-2.0.so.0";

// A pointer added to SdlFunctions needs its line here too: the compiler does not notice one left
// unresolved.
void resolveAll(SharedLibrary& library, SdlFunctions& f)
{
// One token gives both the member and the symbol looked up: SDL_GetError becomes
// library.resolve(f.SDL_GetError, "SDL_GetError").
#define MELLORIN_RESOLVE(name) library.resolve(f.name, #name)
    MELLORIN_RESOLVE(SDL_GetError);
    MELLORIN_RESOLVE(SDL_SetHint);
    MELLORIN_RESOLVE(SDL_InitSubSystem);
    MELLORIN_RESOLVE(SDL_QuitSubSystem);
    MELLORIN_RESOLVE(SDL_OpenAudioDevice);
    MELLORIN_RESOLVE(SDL_PauseAudioDevice);
    MELLORIN_RESOLVE(SDL_CloseAudioDevice);
    MELLORIN_RESOLVE(SDL_GetAudioDeviceStatus);
    MELLORIN_RESOLVE(SDL_PeepEvents);
    MELLORIN_RESOLVE(SDL_NewAudioStream);
    MELLORIN_RESOLVE(SDL_FreeAudioStream);
    MELLORIN_RESOLVE(SDL_AudioStreamPut);
    MELLORIN_RESOLVE(SDL_AudioStreamGet);
    MELLORIN_RESOLVE(SDL_AudioStreamAvailable);
    MELLORIN_RESOLVE(SDL_AudioStreamFlush);
    MELLORIN_RESOLVE(SDL_AudioStreamClear);
#undef MELLORIN_RESOLVE
}

}  // namespace

Result<const SdlFunctions*> sdl()
{
    // Opened as if linked (SharedLibrary): SDL's own drivers load libraries that expect that.
    static const Result<SdlFunctions> loaded = loadFunctions<SdlFunctions>(
        {kSoname, automation::err::DeviceUnavailable, "SDL could not be loaded", "libsdl2-2.0-0", "playing"},
        resolveAll);
    // The static keeps a failure as well, so later calls return the same error without another
    // try.
    if (!loaded) return loaded.error();
    return &*loaded;
}

}  // namespace engine
