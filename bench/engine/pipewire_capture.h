#pragma once
// Records a PipeWire sink's monitor through a native capture stream that asks for the longest
// quantum, so that the recording does not hold the graph's quantum down itself (as a libpulse
// recording of 1 ms blocks through pipewire-pulse would). Each cycle's frames are timed from
// the graph's own clock for that cycle. The PipeWire server is the one XDG_RUNTIME_DIR names.

#include <string>

#include "sink_capture.h"

struct pw_thread_loop;
struct pw_stream;

namespace bench {

class PipeWireCapture final : public SinkCapture {
public:
    explicit PipeWireCapture(const std::string& sink);
    ~PipeWireCapture() override;
    PipeWireCapture(const PipeWireCapture&) = delete;
    PipeWireCapture& operator=(const PipeWireCapture&) = delete;
    // Once a second has been recorded.
    bool ok() const override { return recorded_ >= 44100; }

private:
    static void onProcess(void* self);

    pw_thread_loop* loop_ = nullptr;
    pw_stream* stream_ = nullptr;
    std::atomic<std::int64_t> recorded_{0};  // frames
};

}  // namespace bench
