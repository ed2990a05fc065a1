#include "sdl_library.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

#include "automation/runtime_error.h"

namespace engine {
namespace {

// The soname of every SDL 2 release.
constexpr const char* kSoname = "libSDL2-2.0.so.0";

Result<SdlFunctions> load()
{
    // Global, as if linked: SDL's own drivers load libraries that expect to find it so.
    void* library = ::dlopen(kSoname, RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        const char* why = ::dlerror();
        return Error{automation::err::DeviceUnavailable,
                     std::string("SDL could not be loaded: ") + (why ? why : kSoname) + ". Install the package libsdl2-2.0-0"};
    }
    SdlFunctions f{};
    std::string missing;
    const auto resolve = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
        if (!function) missing += std::string(missing.empty() ? "" : ", ") + name;
    };
#define MELLORIN_RESOLVE(name) resolve(f.name, #name)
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
    if (!missing.empty())
        return Error{automation::err::DeviceUnavailable, std::string(kSoname) + " lacks what playing needs: " + missing};
    return f;
}

}  // namespace

Result<const SdlFunctions*> sdl()
{
    static const Result<SdlFunctions> loaded = load();
    if (!loaded) return loaded.error();
    return &*loaded;
}

}  // namespace engine
