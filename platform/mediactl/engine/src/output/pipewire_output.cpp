// A playback stream on a PipeWire server, through libpipewire's pw_stream on a thread loop of
// its own per open output.
//
// Threads: open, start, idle, discard, close and the queries run on the player's (UI) thread
// and take the thread loop's lock; the loop's thread runs the state callback and the timers
// with that lock held. The process callback runs on PipeWire's real-time data thread,
// the ring's one consumer: it only copies frames the decode thread has made into the buffer
// the graph hands it (renderMade), and reads atomics; no lock, allocation or I/O.
//
// The graph runs in quanta: each cycle the sink takes one quantum of every stream, and the
// quantum is the shortest any stream asks for (node.latency). What a stream hands over in one
// cycle is played in the next, and PipeWire has no rewind, so a start or a seek is heard one to
// two quanta after it (at 2048 frames, 66-78 ms median, 92 max, measured by bench_pulse), and
// the quantum only changes at the end of a cycle. The stream asks for a short quantum (kQuickFrames) from each start (a
// play, a resume, a seek) until kQuickForMs pass with no other, so that a seek made soon after another (a listener
// looking for a place) lands quickly, and for a long one (kSteadyFrames) while it plays on, so that playing wakes the
// process some twenty times a second.
//
// Commands: a pause or stop has the stream hand the graph nothing (what the graph holds of it
// is heard first), and once that has lasted kSleepAfterMs the stream goes inactive, so that
// the graph leaves it out; a seek, stop or new source also flushes what it has queued
// (discard). The stream stays active across a seek: its leaving and coming back would each
// change the graph, a cycle apiece. The position is the server's: latencyFrames is what the
// stream and the graph hold and the sink has not played.

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>

#include "automation/runtime_error.h"
#include "engine/output.h"
#include "pipewire_library.h"

namespace engine {
namespace {

constexpr std::int64_t kSteadyFrames = 2048;  // at 44.1 kHz, 46 ms: PipeWire's longest by default
constexpr std::int64_t kQuickFrames = 256;    // 5.8 ms
constexpr std::int64_t kQuickForMs = 2000;
constexpr std::int64_t kSleepAfterMs = 1000;
// The longest open() waits for the server to answer and set the stream up, in seconds.
constexpr int kAnswerWaitSeconds = 1;

class PipeWireOutput final : public Output {
public:
    ~PipeWireOutput() override { close(); }

    Result<AudioFormat> open(AudioFormat requested, Renderers& renderers) override
    {
        close();
        const Result<const PipeWireFunctions*> loaded = pipewire();
        if (!loaded) return loaded.error();
        pw_ = *loaded;
        format_ = requested;
        frameBytes_ = static_cast<std::size_t>(requested.channels) * sizeof(float);
        callback_ = &renderers.realTime();
        loop_ = pw_->pw_thread_loop_new("Mellorin PipeWire", nullptr);
        if (!loop_) return serverError("its thread loop could not be made");
        if (pw_->pw_thread_loop_start(loop_) < 0) return failOpen("its thread loop could not start");
        pw_->pw_thread_loop_lock(loop_);
        const Result<AudioFormat> opened = connectStream();
        pw_->pw_thread_loop_unlock(loop_);
        if (!opened) {
            close();
            return opened.error();
        }
        return opened;
    }

    // The stream is connected inactive and takes nothing until start(): the player makes the
    // first frames before it opens.
    bool callsOnOpen() const override { return true; }

    void start() override
    {
        if (!stream_) return;
        Locked lock(*this);
        askQuantum(kQuickFrames);
        arm(steadyTimer_, kQuickForMs);
        arm(sleepTimer_, 0);
        taking_.store(true, std::memory_order_release);
        if (!active_) pw_->pw_stream_set_active(stream_, true);
        active_ = true;
    }

    void idle() override
    {
        if (!stream_) return;
        Locked lock(*this);
        hold();
    }

    void discard() override
    {
        if (!stream_) return;
        Locked lock(*this);
        taking_.store(false, std::memory_order_release);
        pw_->pw_stream_flush(stream_, false);
    }

    void close() override
    {
        if (!loop_) return;
        pw_->pw_thread_loop_lock(loop_);
        for (spa_source* timer : {steadyTimer_, sleepTimer_})
            if (timer) pw_loop_destroy_source(pw_->pw_thread_loop_get_loop(loop_), timer);
        steadyTimer_ = sleepTimer_ = nullptr;
        if (stream_) pw_->pw_stream_destroy(stream_);
        stream_ = nullptr;
        pw_->pw_thread_loop_unlock(loop_);
        pw_->pw_thread_loop_stop(loop_);
        pw_->pw_thread_loop_destroy(loop_);
        loop_ = nullptr;
        callback_ = nullptr;
        connected_ = false;
        taking_.store(false, std::memory_order_relaxed);
        lost_.store(false, std::memory_order_relaxed);
    }

    std::int64_t latencyFrames() const override
    {
        if (!stream_) return 0;
        Locked lock(*this);
        pw_time time{};
        if (pw_->pw_stream_get_time_n(stream_, &time, sizeof time) < 0) return 0;
        std::int64_t delay = 0;
        if (time.rate.denom > 0)
            delay = time.delay * static_cast<std::int64_t>(time.rate.num) * format_.sampleRate /
                    static_cast<std::int64_t>(time.rate.denom);
        return std::max<std::int64_t>(0, delay) + static_cast<std::int64_t>(time.queued / frameBytes_ + time.buffered);
    }

    // What the player makes before a start: two steady quanta, so that the decode thread has
    // some 90 ms to catch up after a start before a cycle finds nothing (at the quick quantum,
    // 16 cycles).
    std::size_t bufferFrames() const override { return static_cast<std::size_t>(2 * kSteadyFrames); }

    // What a cycle takes is played in the next one: once two in a row found nothing, the last
    // frames have been played.
    bool drained() const override { return !stream_ || emptyCycles_.load(std::memory_order_acquire) >= 2; }

    bool lost() override { return lost_.load(std::memory_order_acquire); }

private:
    // The thread loop's lock, for the UI thread.
    class Locked {
    public:
        explicit Locked(const PipeWireOutput& output) : output_(output)
        {
            output_.pw_->pw_thread_loop_lock(output_.loop_);
        }
        ~Locked() { output_.pw_->pw_thread_loop_unlock(output_.loop_); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        const PipeWireOutput& output_;
    };

    static Error serverError(const std::string& why)
    {
        return {automation::err::DeviceUnavailable, "No PipeWire server answered: " + why};
    }

    Error failOpen(const std::string& why)
    {
        Error error = serverError(why);
        close();
        return error;
    }

    // node.latency for frames at 44.1 kHz, in the stream's own rate.
    std::string latencyFor(std::int64_t frames) const
    {
        return std::to_string(frames * format_.sampleRate / 44100) + "/" + std::to_string(format_.sampleRate);
    }

    // Under the lock, with the loop running: connects the stream, inactive, and waits for the
    // server to set it up, kAnswerWaitSeconds at most.
    Result<AudioFormat> connectStream()
    {
        const std::string latency = latencyFor(kSteadyFrames);
        pw_properties* properties = pw_->pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Music", PW_KEY_APP_NAME,
            "Mellorin", PW_KEY_NODE_NAME, "Mellorin", PW_KEY_NODE_LATENCY, latency.c_str(), nullptr);
        stream_ =
            pw_->pw_stream_new_simple(pw_->pw_thread_loop_get_loop(loop_), "Playback", properties, &kEvents, this);
        if (!stream_) return serverError("its stream could not be made");
        steadyTimer_ = pw_loop_add_timer(pw_->pw_thread_loop_get_loop(loop_), &PipeWireOutput::onQuickEnds, this);
        sleepTimer_ = pw_loop_add_timer(pw_->pw_thread_loop_get_loop(loop_), &PipeWireOutput::onSleep, this);
        if (!steadyTimer_ || !sleepTimer_) return serverError("its thread loop could not take a timer");

        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.rate = static_cast<std::uint32_t>(format_.sampleRate);
        info.channels = static_cast<std::uint32_t>(format_.channels);
        if (format_.channels == 1) {
            info.position[0] = SPA_AUDIO_CHANNEL_MONO;
        } else if (format_.channels == 2) {
            info.position[0] = SPA_AUDIO_CHANNEL_FL;
            info.position[1] = SPA_AUDIO_CHANNEL_FR;
        } else {
            info.flags = SPA_AUDIO_FLAG_UNPOSITIONED;
        }
        std::uint8_t podBytes[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBytes, sizeof podBytes);
        const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
        const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                        PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_INACTIVE);
        if (pw_->pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0)
            return serverError("it could not be reached");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kAnswerWaitSeconds);
        for (;;) {
            const char* error = nullptr;
            const pw_stream_state state = pw_->pw_stream_get_state(stream_, &error);
            if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING) break;
            if (state == PW_STREAM_STATE_ERROR) return serverError(error ? error : "it refused the stream");
            if (std::chrono::steady_clock::now() >= deadline) return serverError("it did not answer within a second");
            pw_->pw_thread_loop_timed_wait(loop_, kAnswerWaitSeconds);
        }
        connected_ = true;
        active_ = false;
        emptyCycles_.store(0, std::memory_order_relaxed);
        return format_;
    }

    // Under the lock: the stream takes nothing until the next start(), and sleeps soon.
    void hold()
    {
        taking_.store(false, std::memory_order_release);
        if (active_) arm(sleepTimer_, kSleepAfterMs);
    }

    // Under the lock: timer fires ms from now; 0 disarms it.
    void arm(spa_source* timer, std::int64_t ms)
    {
        timespec value{ms / 1000, (ms % 1000) * 1'000'000};
        pw_loop_update_timer(pw_->pw_thread_loop_get_loop(loop_), timer, &value, nullptr, false);
    }

    // Under the lock.
    void askQuantum(std::int64_t frames)
    {
        const std::string latency = latencyFor(frames);
        const spa_dict_item items[] = {SPA_DICT_ITEM_INIT(PW_KEY_NODE_LATENCY, latency.c_str())};
        const spa_dict dict = SPA_DICT_INIT_ARRAY(items);
        pw_->pw_stream_update_properties(stream_, &dict);
    }

    // The data thread: the next quantum's frames, as many of them as the decode thread has made,
    // and silence for the rest of the quantum (a cycle handed part of one keeps it back until
    // more comes, and the end of a sound would never be heard).
    static void onProcess(void* self)
    {
        auto& output = *static_cast<PipeWireOutput*>(self);
        pw_buffer* buffer = output.pw_->pw_stream_dequeue_buffer(output.stream_);
        if (!buffer) return;
        spa_data& data = buffer->buffer->datas[0];
        std::size_t frames = 0;
        std::size_t most = 0;
        if (data.data && output.taking_.load(std::memory_order_acquire)) {
            most = data.maxsize / output.frameBytes_;
            if (buffer->requested > 0) most = std::min<std::size_t>(most, buffer->requested);
            frames = output.callback_->renderMade(static_cast<float*>(data.data), most);
            if (frames > 0)
                std::memset(static_cast<char*>(data.data) + frames * output.frameBytes_, 0,
                            (most - frames) * output.frameBytes_);
        }
        output.emptyCycles_.store(frames > 0 ? 0 : std::min(output.emptyCycles_.load(std::memory_order_relaxed) + 1, 2),
                                  std::memory_order_release);
        data.chunk->offset = 0;
        data.chunk->stride = static_cast<std::int32_t>(output.frameBytes_);
        data.chunk->size = static_cast<std::uint32_t>((frames > 0 ? most : 0) * output.frameBytes_);
        output.pw_->pw_stream_queue_buffer(output.stream_, buffer);
    }

    // The loop's thread: kQuickForMs have passed since the last start.
    static void onQuickEnds(void* self, std::uint64_t)
    {
        auto& output = *static_cast<PipeWireOutput*>(self);
        if (output.stream_) output.askQuantum(kSteadyFrames);
    }

    // The loop's thread: held for kSleepAfterMs.
    static void onSleep(void* self, std::uint64_t)
    {
        auto& output = *static_cast<PipeWireOutput*>(self);
        if (!output.stream_ || output.taking_.load(std::memory_order_relaxed)) return;
        output.pw_->pw_stream_set_active(output.stream_, false);
        output.active_ = false;
    }

    static void onStateChanged(void* self, pw_stream_state, pw_stream_state state, const char*)
    {
        auto& output = *static_cast<PipeWireOutput*>(self);
        if (output.connected_ && (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED))
            output.lost_.store(true, std::memory_order_release);
        output.pw_->pw_thread_loop_signal(output.loop_, false);
    }

    static constexpr pw_stream_events kEvents = [] {
        pw_stream_events events{};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.state_changed = &PipeWireOutput::onStateChanged;
        events.process = &PipeWireOutput::onProcess;
        return events;
    }();

    const PipeWireFunctions* pw_ = nullptr;  // from the first open on
    pw_thread_loop* loop_ = nullptr;
    pw_stream* stream_ = nullptr;  // set while open
    spa_source* steadyTimer_ = nullptr;
    spa_source* sleepTimer_ = nullptr;
    RenderCallback* callback_ = nullptr;
    AudioFormat format_;
    std::size_t frameBytes_ = 0;
    // Under the lock.
    bool connected_ = false;           // set up once, so that a state lost from then on is a loss
    bool active_ = false;              // the graph runs the stream
    std::atomic<bool> taking_{false};  // started, and not held since
    std::atomic<int> emptyCycles_{0};  // the last cycles in a row that found nothing made, up to 2
    std::atomic<bool> lost_{false};
};

}  // namespace

std::unique_ptr<Output> makePipeWireOutput() { return std::make_unique<PipeWireOutput>(); }

}  // namespace engine
