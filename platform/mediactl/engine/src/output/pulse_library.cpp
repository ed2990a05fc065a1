/*
 * Binds libpulse at run time, so the engine has no link-time dependency on it. pulse() hands
 * loadFunctions the library's name, the words for an error and resolveAll, which fills a
 * PulseFunctions table one symbol at a time. The outcome, table or error, sits in a function-local
 * static that later calls read.
 */
#include "pulse_library.h"

#include "automation/runtime_error.h"
#include "loading/shared_library.h"

namespace engine {
namespace {

// The soname of every libpulse since 0.9.
constexpr const char* kSoname = "libpulse.so.0";

// A new libpulse call needs both a field in PulseFunctions and a line here; a field without one is
// given no address by this function.
void resolveAll(SharedLibrary& library, PulseFunctions& f)
{
// One token serves as field and symbol name, so the two cannot drift apart: pa_strerror becomes
// library.resolve(f.pa_strerror, "pa_strerror").
#define MELLORIN_RESOLVE(name) library.resolve(f.name, #name)
    MELLORIN_RESOLVE(pa_strerror);
    MELLORIN_RESOLVE(pa_rtclock_now);
    MELLORIN_RESOLVE(pa_operation_unref);
    MELLORIN_RESOLVE(pa_operation_cancel);
    MELLORIN_RESOLVE(pa_threaded_mainloop_new);
    MELLORIN_RESOLVE(pa_threaded_mainloop_free);
    MELLORIN_RESOLVE(pa_threaded_mainloop_start);
    MELLORIN_RESOLVE(pa_threaded_mainloop_stop);
    MELLORIN_RESOLVE(pa_threaded_mainloop_lock);
    MELLORIN_RESOLVE(pa_threaded_mainloop_unlock);
    MELLORIN_RESOLVE(pa_threaded_mainloop_wait);
    MELLORIN_RESOLVE(pa_threaded_mainloop_signal);
    MELLORIN_RESOLVE(pa_threaded_mainloop_get_api);
    MELLORIN_RESOLVE(pa_context_new);
    MELLORIN_RESOLVE(pa_context_unref);
    MELLORIN_RESOLVE(pa_context_connect);
    MELLORIN_RESOLVE(pa_context_disconnect);
    MELLORIN_RESOLVE(pa_context_get_state);
    MELLORIN_RESOLVE(pa_context_get_server_info);
    MELLORIN_RESOLVE(pa_context_errno);
    MELLORIN_RESOLVE(pa_context_set_state_callback);
    MELLORIN_RESOLVE(pa_context_rttime_new);
    MELLORIN_RESOLVE(pa_context_rttime_restart);
    MELLORIN_RESOLVE(pa_stream_new);
    MELLORIN_RESOLVE(pa_stream_unref);
    MELLORIN_RESOLVE(pa_stream_connect_playback);
    MELLORIN_RESOLVE(pa_stream_disconnect);
    MELLORIN_RESOLVE(pa_stream_get_state);
    MELLORIN_RESOLVE(pa_stream_get_buffer_attr);
    MELLORIN_RESOLVE(pa_stream_set_state_callback);
    MELLORIN_RESOLVE(pa_stream_set_write_callback);
    MELLORIN_RESOLVE(pa_stream_set_underflow_callback);
    MELLORIN_RESOLVE(pa_stream_writable_size);
    MELLORIN_RESOLVE(pa_stream_begin_write);
    MELLORIN_RESOLVE(pa_stream_cancel_write);
    MELLORIN_RESOLVE(pa_stream_write);
    MELLORIN_RESOLVE(pa_stream_cork);
    MELLORIN_RESOLVE(pa_stream_flush);
    MELLORIN_RESOLVE(pa_stream_get_latency);
    MELLORIN_RESOLVE(pa_stream_get_timing_info);
    MELLORIN_RESOLVE(pa_stream_drain);
    MELLORIN_RESOLVE(pa_stream_update_timing_info);
#undef MELLORIN_RESOLVE
}

}  // namespace

Result<const PulseFunctions*> pulse()
{
    // C++ runs this initialiser once, even under concurrent first calls. A failure is kept too, so
    // a libpulse installed afterwards is not found until the process restarts.
    static const Result<PulseFunctions> loaded =
        loadFunctions<PulseFunctions>({kSoname, automation::err::DeviceUnavailable,
                                       "PulseAudio's client library could not be loaded", "libpulse0", "playing"},
                                      resolveAll);
    if (!loaded) return loaded.error();
    // Points into the static, not at a copy, so callers may keep the pointer after the call and
    // must not free it.
    return &*loaded;
}

}  // namespace engine
