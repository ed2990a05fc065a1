/*
 * Loads a library at run time and keeps failures as text, raising nothing.
 */
#include "loading/shared_library.h"

#include <dlfcn.h>

namespace engine {

SharedLibrary::SharedLibrary(const char* soname) : handle_(::dlopen(soname, RTLD_NOW | RTLD_GLOBAL))
{
    if (!handle_) {
        const char* why = ::dlerror();
        whyNot_ = why ? why : soname;
    }
}

void* SharedLibrary::lookUp(const char* name)
{
    // On glibc a null handle is RTLD_DEFAULT, so dlsym would search the whole program.
    void* found = handle_ ? ::dlsym(handle_, name) : nullptr;
    if (!found) missing_ += std::string(missing_.empty() ? "" : ", ") + name;
    return found;
}

}  // namespace engine
