#pragma once
// libpipewire, loaded the first time an output connects to a PipeWire server, as libpulse is
// (pulse_library.h): a program that never plays, or plays through another output, never maps
// it, and starts where it is not installed.
//
// Threads: any; the first call loads the library and calls pw_init, concurrent ones wait for
// it, and every call gets the same answer. The library is never unloaded.

#include <pipewire/pipewire.h>

#include "engine/result.h"

namespace engine {

// The functions the engine calls, named as libpipewire names them. What its headers define
// inline (the loop's timers, the format's pod) needs no entry.
struct PipeWireFunctions {
    decltype(&::pw_thread_loop_new) pw_thread_loop_new;
    decltype(&::pw_thread_loop_destroy) pw_thread_loop_destroy;
    decltype(&::pw_thread_loop_start) pw_thread_loop_start;
    decltype(&::pw_thread_loop_stop) pw_thread_loop_stop;
    decltype(&::pw_thread_loop_lock) pw_thread_loop_lock;
    decltype(&::pw_thread_loop_unlock) pw_thread_loop_unlock;
    decltype(&::pw_thread_loop_timed_wait) pw_thread_loop_timed_wait;
    decltype(&::pw_thread_loop_signal) pw_thread_loop_signal;
    decltype(&::pw_thread_loop_get_loop) pw_thread_loop_get_loop;
    decltype(&::pw_properties_new) pw_properties_new;
    decltype(&::pw_stream_new_simple) pw_stream_new_simple;
    decltype(&::pw_stream_destroy) pw_stream_destroy;
    decltype(&::pw_stream_connect) pw_stream_connect;
    decltype(&::pw_stream_get_state) pw_stream_get_state;
    decltype(&::pw_stream_dequeue_buffer) pw_stream_dequeue_buffer;
    decltype(&::pw_stream_queue_buffer) pw_stream_queue_buffer;
    decltype(&::pw_stream_set_active) pw_stream_set_active;
    decltype(&::pw_stream_flush) pw_stream_flush;
    decltype(&::pw_stream_update_properties) pw_stream_update_properties;
    decltype(&::pw_stream_get_time_n) pw_stream_get_time_n;
};

// libpipewire's functions, or why it could not be loaded (a sentence naming the library).
Result<const PipeWireFunctions*> pipewire();

}  // namespace engine
