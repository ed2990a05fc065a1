/*
 * Hands the audio a PipeWire sink mixes to the inherited scan, with the time of each buffer's
 * first frame. The constructor starts a loop thread and connects a stream to the sink's monitor;
 * PipeWire then calls onProcess, whose frame count is what ok() reads. If setup fails, that count
 * stays at 0 and ok() stays false.
 */
#include "pipewire_capture.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

namespace bench {

PipeWireCapture::PipeWireCapture(const std::string& sink)
{
    pw_init(nullptr, nullptr);
    loop_ = pw_thread_loop_new("bench capture", nullptr);
    if (!loop_ || pw_thread_loop_start(loop_) < 0) return;
    // Static because the stream keeps a pointer to this table, not a copy.
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.process = &PipeWireCapture::onProcess;
        return e;
    }();
    // The loop's thread already runs, so its objects may be touched from here only under the lock.
    pw_thread_loop_lock(loop_);
    pw_properties* properties =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_NODE_NAME,
                          "bench capture", PW_KEY_TARGET_OBJECT, sink.c_str(), PW_KEY_STREAM_CAPTURE_SINK, "true",
                          PW_KEY_NODE_LATENCY, "2048/44100", nullptr);
    stream_ = pw_stream_new_simple(pw_thread_loop_get_loop(loop_), "monitor", properties, &events, this);
    if (stream_) {
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_S16_LE;
        info.rate = 44100;
        info.channels = 2;
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
        std::uint8_t podBytes[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBytes, sizeof podBytes);
        const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
        // MAP_BUFFERS gives onProcess readable memory; RT_PROCESS has it called on the data thread
        // itself, hence the atomic count.
        pw_stream_connect(stream_, PW_DIRECTION_INPUT, PW_ID_ANY,
                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                       PW_STREAM_FLAG_RT_PROCESS),
                          params, 1);
    }
    pw_thread_loop_unlock(loop_);
}

PipeWireCapture::~PipeWireCapture()
{
    if (!loop_) return;
    pw_thread_loop_lock(loop_);
    if (stream_) pw_stream_destroy(stream_);
    pw_thread_loop_unlock(loop_);
    // Stopping joins the loop's thread, which may need the lock to finish, so the lock is released
    // first.
    pw_thread_loop_stop(loop_);
    pw_thread_loop_destroy(loop_);
}

// The data thread, once a cycle: the frames the sink mixed in it, the first at the cycle's
// start less what the path from the sink adds.
void PipeWireCapture::onProcess(void* self)
{
    auto& capture = *static_cast<PipeWireCapture*>(self);
    pw_buffer* buffer = pw_stream_dequeue_buffer(capture.stream_);
    if (!buffer) return;
    const spa_data& data = buffer->buffer->datas[0];
    pw_time time{};
    if (data.data && pw_stream_get_time_n(capture.stream_, &time, sizeof time) == 0 && time.rate.denom > 0) {
        const std::size_t frames = data.chunk->size / 4;
        // The delay counts ticks of time.rate: 441 ticks at 1/44100 are 10,000,000 ns.
        const std::int64_t delayNs = time.delay * 1'000'000'000 * time.rate.num / time.rate.denom;
        const Clock::time_point firstAt{std::chrono::nanoseconds(time.now - delayNs)};
        // The chunk's offset is in bytes, halved here to index 16-bit samples.
        capture.scan(static_cast<const std::int16_t*>(data.data) + data.chunk->offset / 2, frames, firstAt);
        capture.recorded_ += static_cast<std::int64_t>(frames);
    }
    // Given back even when no time was to be had, or the stream would run out of buffers.
    pw_stream_queue_buffer(capture.stream_, buffer);
}

}  // namespace bench
