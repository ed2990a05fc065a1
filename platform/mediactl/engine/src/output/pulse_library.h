#pragma once
// libpulse, loaded the first time an output connects to a sound server, as SDL is
// (sdl_library.h): a program that never plays, or plays through SDL, never maps it.
//
// Threads: any; the first call loads the library, concurrent ones wait for it, and every call
// gets the same answer. The library is never unloaded.

#include <pulse/pulseaudio.h>

#include "engine/result.h"

namespace engine {

// The functions the engine calls, named as libpulse names them.
struct PulseFunctions {
    decltype(&::pa_strerror) pa_strerror;
    decltype(&::pa_rtclock_now) pa_rtclock_now;
    decltype(&::pa_operation_unref) pa_operation_unref;
    decltype(&::pa_operation_cancel) pa_operation_cancel;
    decltype(&::pa_threaded_mainloop_new) pa_threaded_mainloop_new;
    decltype(&::pa_threaded_mainloop_free) pa_threaded_mainloop_free;
    decltype(&::pa_threaded_mainloop_start) pa_threaded_mainloop_start;
    decltype(&::pa_threaded_mainloop_stop) pa_threaded_mainloop_stop;
    decltype(&::pa_threaded_mainloop_lock) pa_threaded_mainloop_lock;
    decltype(&::pa_threaded_mainloop_unlock) pa_threaded_mainloop_unlock;
    decltype(&::pa_threaded_mainloop_wait) pa_threaded_mainloop_wait;
    decltype(&::pa_threaded_mainloop_signal) pa_threaded_mainloop_signal;
    decltype(&::pa_threaded_mainloop_get_api) pa_threaded_mainloop_get_api;
    decltype(&::pa_context_new) pa_context_new;
    decltype(&::pa_context_unref) pa_context_unref;
    decltype(&::pa_context_connect) pa_context_connect;
    decltype(&::pa_context_disconnect) pa_context_disconnect;
    decltype(&::pa_context_get_state) pa_context_get_state;
    decltype(&::pa_context_get_server_info) pa_context_get_server_info;
    decltype(&::pa_context_errno) pa_context_errno;
    decltype(&::pa_context_set_state_callback) pa_context_set_state_callback;
    decltype(&::pa_context_rttime_new) pa_context_rttime_new;
    decltype(&::pa_context_rttime_restart) pa_context_rttime_restart;
    decltype(&::pa_stream_new) pa_stream_new;
    decltype(&::pa_stream_unref) pa_stream_unref;
    decltype(&::pa_stream_connect_playback) pa_stream_connect_playback;
    decltype(&::pa_stream_disconnect) pa_stream_disconnect;
    decltype(&::pa_stream_get_state) pa_stream_get_state;
    decltype(&::pa_stream_get_buffer_attr) pa_stream_get_buffer_attr;
    decltype(&::pa_stream_set_state_callback) pa_stream_set_state_callback;
    decltype(&::pa_stream_set_write_callback) pa_stream_set_write_callback;
    decltype(&::pa_stream_set_underflow_callback) pa_stream_set_underflow_callback;
    decltype(&::pa_stream_writable_size) pa_stream_writable_size;
    decltype(&::pa_stream_begin_write) pa_stream_begin_write;
    decltype(&::pa_stream_cancel_write) pa_stream_cancel_write;
    decltype(&::pa_stream_write) pa_stream_write;
    decltype(&::pa_stream_cork) pa_stream_cork;
    decltype(&::pa_stream_flush) pa_stream_flush;
    decltype(&::pa_stream_get_latency) pa_stream_get_latency;
    decltype(&::pa_stream_get_timing_info) pa_stream_get_timing_info;
    decltype(&::pa_stream_drain) pa_stream_drain;
    decltype(&::pa_stream_update_timing_info) pa_stream_update_timing_info;
};

// libpulse's functions, or why it could not be loaded (a sentence naming the library).
Result<const PulseFunctions*> pulse();

}  // namespace engine
