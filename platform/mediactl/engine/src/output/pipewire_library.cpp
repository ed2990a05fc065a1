/*
 * Fills one table of libpipewire's functions at run time, shared by the whole process. load()
 * opens the library, looks up each name, gives up if one is lacking, and only then initializes
 * PipeWire; pipewire() keeps the outcome for later callers.
 */
#include "pipewire_library.h"

#include <string>

#include "automation/runtime_error.h"
#include "loading/shared_library.h"

namespace engine {
namespace {

// The soname of every PipeWire since 0.3.
constexpr const char* kSoname = "libpipewire-0.3.so.0";

Result<PipeWireFunctions> load()
{
    // This object ends with load(), yet the pointers in f are used long after, so its destruction
    // must not unmap the library.
    SharedLibrary library(kSoname);
    if (!library.opened())
        return Error{automation::err::DeviceUnavailable,
                     "PipeWire's client library could not be loaded: " + library.whyNot() +
                         ". Install the package libpipewire-0.3-0"};
    PipeWireFunctions f{};
    decltype(&::pw_init) init = nullptr;
    library.resolve(init, "pw_init");
// Field and symbol share one spelling, so they can't be mismatched; a function added to
// PipeWireFunctions needs a line here too.
#define MELLORIN_RESOLVE(name) library.resolve(f.name, #name)
    MELLORIN_RESOLVE(pw_thread_loop_new);
    MELLORIN_RESOLVE(pw_thread_loop_destroy);
    MELLORIN_RESOLVE(pw_thread_loop_start);
    MELLORIN_RESOLVE(pw_thread_loop_stop);
    MELLORIN_RESOLVE(pw_thread_loop_lock);
    MELLORIN_RESOLVE(pw_thread_loop_unlock);
    MELLORIN_RESOLVE(pw_thread_loop_timed_wait);
    MELLORIN_RESOLVE(pw_thread_loop_signal);
    MELLORIN_RESOLVE(pw_thread_loop_get_loop);
    MELLORIN_RESOLVE(pw_properties_new);
    MELLORIN_RESOLVE(pw_stream_new_simple);
    MELLORIN_RESOLVE(pw_stream_destroy);
    MELLORIN_RESOLVE(pw_stream_connect);
    MELLORIN_RESOLVE(pw_stream_get_state);
    MELLORIN_RESOLVE(pw_stream_dequeue_buffer);
    MELLORIN_RESOLVE(pw_stream_queue_buffer);
    MELLORIN_RESOLVE(pw_stream_set_active);
    MELLORIN_RESOLVE(pw_stream_flush);
    MELLORIN_RESOLVE(pw_stream_update_properties);
    MELLORIN_RESOLVE(pw_stream_get_time_n);
#undef MELLORIN_RESOLVE
    if (!library.missing().empty())
        return Error{automation::err::DeviceUnavailable,
                     std::string(kSoname) + " lacks what playing needs: " + library.missing()};
    // pw_init has to precede other PipeWire calls; it accepts null for the program's arguments.
    init(nullptr, nullptr);
    return f;
}

}  // namespace

Result<const PipeWireFunctions*> pipewire()
{
    // A failure is kept as well: installing the library later helps only after a restart.
    static const Result<PipeWireFunctions> loaded = load();
    if (!loaded) return loaded.error();
    return &*loaded;
}

}  // namespace engine
