/*
 * Opens the SDL 2 library at run time and fills a table with the addresses of the functions the
 * engine calls. sdl runs load on its first call and keeps the outcome, so callers share one table
 * or one error.
 */
#include "sdl_library.h"

#include <string>

#include "automation/runtime_error.h"
#include "loading/shared_library.h"

namespace engine {
namespace {

// The soname of every SDL 2 release.
constexpr const char* kSoname = "libSDL2-2.0.so.0";

Result<SdlFunctions> load()
{
    // SDL's own drivers load libraries that expect to find it as if linked.
    SharedLibrary library(kSoname);
    if (!library.opened())
        return Error{automation::err::DeviceUnavailable,
                     "SDL could not be loaded: " + library.whyNot() + ". Install the package libsdl2-2.0-0"};
    SdlFunctions f{};
// The one argument serves as both the table's field and the symbol's name, so the two cannot
// differ.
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
    // Checked after all lookups, so a table with gaps is not handed out.
    if (!library.missing().empty())
        return Error{automation::err::DeviceUnavailable,
                     std::string(kSoname) + " lacks what playing needs: " + library.missing()};
    return f;
}

}  // namespace

Result<const SdlFunctions*> sdl()
{
    // A failure is kept as well: later calls return the same error without trying again.
    static const Result<SdlFunctions> loaded = load();
    if (!loaded) return loaded.error();
    // Points into the static result, so it stays valid after the call.
    return &*loaded;
}

}  // namespace engine
