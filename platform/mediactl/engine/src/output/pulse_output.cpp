// A playback stream on a PulseAudio server (or PipeWire's pipewire-pulse), through libpulse's
// asynchronous API on a threaded main loop of its own per open output.
//
// Threads: open, start, idle, discard, close and the queries run on the player's (UI) thread
// and take the main loop's lock; the main loop's thread runs every libpulse callback with that
// lock held, and only it reads the ring (through the renderer's renderMade), so that the ring
// keeps one consumer. The members below the lock are touched only under it.
//
// The stream holds 0.4 s (kTargetMs) and asks for 0.15 s (kRequestMs) at a time, so that
// playing wakes the main loop's thread some fifteen times a second (each request, and the
// server's release of the memory written); the server then runs the sink 0.1 s ahead (tlength
// less two requests: at 0 it mixed in 0.5 ms blocks, for a tenth of a core). Only frames the
// decode thread has made are written: silence handed over would stay in that buffer and be
// heard. When the server asks for more than there is, what is missing is topped up kTopUpMs
// later, as the server asks only once more has been played.
//
// Commands: the frames a fade-out bends are in the server's buffer by the time the player asks
// for one (the renderer fades nothing out across a flush, Renderer::renderMade), and a cork
// cuts the sound where it is heard. So every pause, stop, seek and new source fades out here:
// the output keeps a copy of what it wrote (history_, as long as the server can hold), and
// writes over the server's buffer, from just after the frame heard (kRewriteMarginMs), one fade
// of those frames, quieter and quieter (the renderer's FadeShape), then silence up to where
// the writes had reached; the server rewinds its sink to take it. Once that has been heard
// (fadeEvent_) the stream is corked and flushed. A seek, a stop or a new source (discard)
// drops the rest; a pause keeps the frames after the fade (replay), which the next start
// writes first, fading in, so that play goes on from the frame where the fade ended. The next
// start writes its frames and then uncorks.
//
// The position is the server's: latencyFrames is what the stream holds and the sink has not
// played yet, from libpulse's interpolated timing, and the frames after a fade-out that are
// not written again yet: the position holds where the fade ended.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "automation/runtime_error.h"
#include "engine/output.h"
#include "player/fade_shape.h"
#include "pulse_library.h"

namespace engine {
namespace {

constexpr int kTargetMs = 400;
constexpr int kRequestMs = 150;
constexpr pa_usec_t kTopUpMs = 10;
// How often the server's timing is asked for while playing: what the position is interpolated
// from in between.
constexpr pa_usec_t kTimingEveryMs = 1000;
// How far after the frame heard a fade-out's rewrite begins, besides the time since the timing
// it is placed by was asked for: what the server may play before the rewrite reaches its sink,
// which cannot take back what it has played (then the fade starts part of the way down).
constexpr pa_usec_t kRewriteMarginMs = 2;
// How long after the fade-out's end should have been heard the stream is corked: what the
// timing the fade was placed by may be off.
constexpr pa_usec_t kCorkSlackMs = 1;
// The longest open() waits for the server to answer, or for the stream to be set up.
constexpr pa_usec_t kAnswerWaitMs = 1000;

class PulseOutput final : public Output {
public:
    ~PulseOutput() override { close(); }

    Result<AudioFormat> open(AudioFormat requested, Renderers& renderers) override
    {
        close();
        const Result<const PulseFunctions*> loaded = pulse();
        if (!loaded) return loaded.error();
        pa_ = *loaded;
        format_ = requested;
        frameBytes_ = static_cast<std::size_t>(requested.channels) * sizeof(float);
        callback_ = &renderers.realTime();
        mainloop_ = pa_->pa_threaded_mainloop_new();
        if (!mainloop_) return serverError("its main loop could not be made");
        context_ = pa_->pa_context_new(pa_->pa_threaded_mainloop_get_api(mainloop_), "Mellorin");
        if (!context_) return failOpen("its connection could not be made");
        pa_->pa_context_set_state_callback(context_, &PulseOutput::onContextState, this);
        if (pa_->pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return failOpen(pa_->pa_strerror(pa_->pa_context_errno(context_)));
        if (pa_->pa_threaded_mainloop_start(mainloop_) < 0) return failOpen("its main loop could not start");
        pa_->pa_threaded_mainloop_lock(mainloop_);
        const Result<AudioFormat> opened = connectStream();
        pa_->pa_threaded_mainloop_unlock(mainloop_);
        if (!opened) {
            close();
            return opened.error();
        }
        return opened;
    }

    // The stream is created corked and writes nothing until start(): the player makes the
    // first frames before it opens.
    bool callsOnOpen() const override { return true; }

    void start() override
    {
        if (!stream_) return;
        Locked lock(*this);
        holding_ = false;
        playing_ = true;
        // Written and uncorked on the main loop's thread, the ring's consumer; after a fade-out
        // under way, once it is heard (onFadeHeard).
        if (!fading_) api_->defer_enable(startEvent_, 1);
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
        hold();
        dropReplay_ = true;
        if (!fading_) flush();
    }

    void close() override
    {
        if (!mainloop_) return;
        pa_->pa_threaded_mainloop_lock(mainloop_);
        if (fadeTiming_) {
            pa_->pa_operation_cancel(fadeTiming_);
            pa_->pa_operation_unref(fadeTiming_);
            fadeTiming_ = nullptr;
        }
        fading_ = false;
        forgetDrain();
        if (stream_) {
            pa_->pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_->pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_->pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
            pa_->pa_stream_disconnect(stream_);
            pa_->pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        for (pa_time_event* event : {topUpEvent_, timingEvent_, timeoutEvent_, fadeEvent_})
            if (event) api_->time_free(event);
        if (startEvent_) api_->defer_free(startEvent_);
        topUpEvent_ = timingEvent_ = timeoutEvent_ = fadeEvent_ = nullptr;
        startEvent_ = nullptr;
        if (context_) {
            pa_->pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_->pa_context_disconnect(context_);
            pa_->pa_context_unref(context_);
            context_ = nullptr;
        }
        pa_->pa_threaded_mainloop_unlock(mainloop_);
        pa_->pa_threaded_mainloop_stop(mainloop_);
        pa_->pa_threaded_mainloop_free(mainloop_);
        mainloop_ = nullptr;
        callback_ = nullptr;
        lost_.store(false, std::memory_order_relaxed);
    }

    std::int64_t latencyFrames() const override
    {
        if (!stream_) return 0;
        Locked lock(*this);
        // Corked and flushed, the stream holds nothing (the server still tells its sink's).
        const std::int64_t server = corked_ && writtenSinceFlush_ == 0 ? 0 : serverLatency();
        // During a fade-out the server's buffer holds silence for the frames after it: what
        // it holds stays at least those until the flush.
        return fading_ ? std::max(server, replayFrames_) : server + replayFrames_;
    }

    std::size_t bufferFrames() const override { return bufferFrames_; }

    bool drained() const override
    {
        if (!stream_) return true;
        Locked lock(*this);
        if (replayFrames_ != 0) return false;
        // Asked once every frame has been given: PulseAudio answers once its sink has played
        // them all; pipewire-pulse plays whole cycles and holds a last part back until asked.
        if (!drain_ && !drainDone_)
            drain_ = pa_->pa_stream_drain(stream_, &PulseOutput::onDrained, const_cast<PulseOutput*>(this));
        // A drain the server would not take leaves the underflow to tell.
        return !drain_ && (drainDone_ || underflowed_);
    }

    bool lost() override { return lost_.load(std::memory_order_acquire); }

private:
    // Under the lock: what the stream holds and the sink has not played.
    std::int64_t serverLatency() const
    {
        pa_usec_t usec = 0;
        int negative = 0;
        // Just after a flush libpulse waits for the server's next timing: until then nothing
        // written since has been played. A server gone keeps the last it told.
        if (pa_->pa_stream_get_latency(stream_, &usec, &negative) != 0)
            return lastLatency_ >= 0 ? lastLatency_ : writtenSinceFlush_;
        lastLatency_ =
            negative ? 0
                     : static_cast<std::int64_t>(usec * static_cast<pa_usec_t>(format_.sampleRate) / PA_USEC_PER_SEC);
        return lastLatency_;
    }

    // The main loop's lock, for the UI thread.
    class Locked {
    public:
        explicit Locked(const PulseOutput& output) : output_(output)
        {
            output_.pa_->pa_threaded_mainloop_lock(output_.mainloop_);
        }
        ~Locked() { output_.pa_->pa_threaded_mainloop_unlock(output_.mainloop_); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        const PulseOutput& output_;
    };

    static std::uint32_t bytesFor(int ms, AudioFormat format, std::size_t frameBytes)
    {
        return static_cast<std::uint32_t>(static_cast<std::size_t>(format.sampleRate) * static_cast<std::size_t>(ms) /
                                          1000 * frameBytes);
    }

    Error serverError(const std::string& why) const
    {
        return {automation::err::DeviceUnavailable, "No sound server answered: " + why};
    }

    Error failOpen(const std::string& why)
    {
        Error error = serverError(why);
        close();
        return error;
    }

    // Under the lock, with the main loop running: waits for the context and then the stream to
    // be ready, kAnswerWaitMs at most each.
    Result<AudioFormat> connectStream()
    {
        api_ = pa_->pa_threaded_mainloop_get_api(mainloop_);
        timeoutEvent_ = pa_->pa_context_rttime_new(context_, PA_USEC_INVALID, &PulseOutput::onTimeout, this);
        topUpEvent_ = pa_->pa_context_rttime_new(context_, PA_USEC_INVALID, &PulseOutput::onTopUp, this);
        timingEvent_ = pa_->pa_context_rttime_new(context_, PA_USEC_INVALID, &PulseOutput::onTiming, this);
        fadeEvent_ = pa_->pa_context_rttime_new(context_, PA_USEC_INVALID, &PulseOutput::onFadeHeard, this);
        startEvent_ = api_->defer_new(api_, &PulseOutput::onStart, this);
        if (!timeoutEvent_ || !topUpEvent_ || !timingEvent_ || !fadeEvent_ || !startEvent_)
            return serverError("its main loop could not take events");
        api_->defer_enable(startEvent_, 0);

        if (!waitFor([this] {
                const pa_context_state_t s = pa_->pa_context_get_state(context_);
                return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
            }) ||
            pa_->pa_context_get_state(context_) != PA_CONTEXT_READY)
            return serverError(answerWhy());

        // Whether the server rewinds its sink for a write over what it holds, as PulseAudio does:
        // PipeWire's pipewire-pulse does not, so a fade written over its buffer would never be
        // heard and the frames after it would be lost; there a pause corks where it is.
        if (pa_operation* info = pa_->pa_context_get_server_info(context_, &PulseOutput::onServerInfo, this)) {
            serverKnown_ = false;
            waitFor([this] { return serverKnown_; });
            pa_->pa_operation_unref(info);
        }

        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(format_.sampleRate),
                                  static_cast<std::uint8_t>(format_.channels)};
        stream_ = pa_->pa_stream_new(context_, "Playback", &spec, nullptr);
        if (!stream_) return serverError(pa_->pa_strerror(pa_->pa_context_errno(context_)));
        pa_->pa_stream_set_state_callback(stream_, &PulseOutput::onStreamState, this);
        pa_->pa_stream_set_write_callback(stream_, &PulseOutput::onWritable, this);
        pa_->pa_stream_set_underflow_callback(stream_, &PulseOutput::onUnderflow, this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = bytesFor(kTargetMs, format_, frameBytes_);
        // One frame: play starts, and goes on after an underrun, as soon as there is sound.
        attr.prebuf = static_cast<std::uint32_t>(frameBytes_);
        attr.minreq = bytesFor(kRequestMs, format_, frameBytes_);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        // Timing is asked for by kTimingEvery (onTiming), not after every write as libpulse's
        // automatic updates do, which doubled the wake-ups.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                                                          PA_STREAM_ADJUST_LATENCY);
        if (pa_->pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0)
            return serverError(pa_->pa_strerror(pa_->pa_context_errno(context_)));
        if (!waitFor([this] {
                const pa_stream_state_t s = pa_->pa_stream_get_state(stream_);
                return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
            }) ||
            pa_->pa_stream_get_state(stream_) != PA_STREAM_READY)
            return serverError(answerWhy());
        std::size_t held = attr.tlength / frameBytes_;
        if (const pa_buffer_attr* obtained = pa_->pa_stream_get_buffer_attr(stream_)) {
            bufferFrames_ = obtained->minreq / frameBytes_;
            held = obtained->tlength / frameBytes_;
        }
        // Twice what the stream holds and its sink has mixed ahead (fadeOut, replay).
        history_.assign(4 * held * static_cast<std::size_t>(format_.channels), 0.0f);
        historyFrames_ = 4 * held;
        historyEnd_ = 0;
        fade_.prepare(format_.sampleRate);
        holding_ = true;
        corked_ = true;
        playing_ = false;
        fading_ = false;
        dropReplay_ = false;
        replayFrames_ = 0;
        fadeInStep_ = fade_.frames();
        writtenSinceFlush_ = 0;
        lastLatency_ = -1;
        underflowed_ = false;
        return format_;
    }

    // Under the lock: waits until done() or kAnswerWaitMs have passed; false on the timeout.
    template <typename Done>
    bool waitFor(Done done)
    {
        timedOut_ = false;
        pa_->pa_context_rttime_restart(context_, timeoutEvent_,
                                       pa_->pa_rtclock_now() + kAnswerWaitMs * PA_USEC_PER_MSEC);
        while (!done() && !timedOut_) pa_->pa_threaded_mainloop_wait(mainloop_);
        pa_->pa_context_rttime_restart(context_, timeoutEvent_, PA_USEC_INVALID);
        return !timedOut_;
    }

    std::string answerWhy() const
    {
        if (timedOut_) return "it did not answer within a second";
        return pa_->pa_strerror(pa_->pa_context_errno(context_));
    }

    // Under the lock: the stream takes nothing until the next start(); what it plays fades out
    // (placed by the server's timing, asked for now) and it is corked once that is heard.
    void hold()
    {
        holding_ = true;
        playing_ = false;
        api_->defer_enable(startEvent_, 0);
        pa_->pa_context_rttime_restart(context_, topUpEvent_, PA_USEC_INVALID);
        pa_->pa_context_rttime_restart(context_, timingEvent_, PA_USEC_INVALID);
        if (corked_ || fading_) return;
        dropReplay_ = false;
        // After an underrun all was heard.
        fadeAskedAt_ = pa_->pa_rtclock_now();
        if (!underflowed_) fadeTiming_ = pa_->pa_stream_update_timing_info(stream_, &PulseOutput::onFadeTiming, this);
        if (fadeTiming_) {
            fading_ = true;
            return;
        }
        if (pa_operation* o = pa_->pa_stream_cork(stream_, 1, nullptr, nullptr)) pa_->pa_operation_unref(o);
        corked_ = true;
        updateTiming();
    }

    // The main loop's thread, with the server's timing as of now: writes the fade-out, and
    // corks once it is heard. With no timing, or nothing to fade, it corks at once and keeps
    // what the stream holds, unless a discard came.
    static void onFadeTiming(pa_stream*, int success, void* self)
    {
        auto& output = *static_cast<PulseOutput*>(self);
        output.pa_->pa_operation_unref(output.fadeTiming_);
        output.fadeTiming_ = nullptr;
        if (const std::int64_t heardIn = success ? output.fadeOut() : 0; heardIn > 0) {
            output.pa_->pa_context_rttime_restart(
                output.context_, output.fadeEvent_,
                output.pa_->pa_rtclock_now() + output.framesToUsec(heardIn) + kCorkSlackMs * PA_USEC_PER_MSEC);
            return;
        }
        output.fading_ = false;
        if (pa_operation* o = output.pa_->pa_stream_cork(output.stream_, 1, nullptr, nullptr))
            output.pa_->pa_operation_unref(o);
        output.corked_ = true;
        output.updateTiming();
        if (output.dropReplay_) output.flush();
        if (output.playing_) output.api_->defer_enable(output.startEvent_, 1);
    }

    // Under the lock: rewrites the server's buffer from kRewriteMarginMs after the frame heard
    // up to where the writes reached, with a fade of what was written there and then silence,
    // which leaves the write index where it was. The frames after the fade are kept to be
    // written again (replayFrames_). Returns in how many frames the fade's end is heard; 0
    // when nothing was written (the server's timing not known, not playing, or too little
    // left).
    std::int64_t fadeOut()
    {
        const pa_timing_info* timing = pa_->pa_stream_get_timing_info(stream_);
        // A stream the server is not playing has nothing heard to fade; a server that does not
        // rewind would not play a fade written over what it holds.
        if (!serverRewinds_ || !timing || !timing->playing || timing->read_index_corrupt || timing->write_index_corrupt)
            return 0;
        // What the stream holds and its sink has not played, as the server told it just now:
        // libpulse's interpolated latency was measured to lag by as much as was played since
        // the flush before, which would place the fade among frames heard already.
        const auto sinkFrames =
            static_cast<std::int64_t>(timing->sink_usec * static_cast<pa_usec_t>(format_.sampleRate) / PA_USEC_PER_SEC);
        const std::int64_t held =
            (timing->write_index - timing->read_index) / static_cast<std::int64_t>(frameBytes_) + sinkFrames;
        const auto margin =
            static_cast<std::int64_t>((kRewriteMarginMs * PA_USEC_PER_MSEC + pa_->pa_rtclock_now() - fadeAskedAt_) *
                                      static_cast<pa_usec_t>(format_.sampleRate) / PA_USEC_PER_SEC);
        // Frames behind the write index the rewrite begins at: no further back than the stream
        // was written since its flush, or than half the history, which the frames kept are
        // copied from as they are written again.
        const std::int64_t back =
            std::min({held - margin, writtenSinceFlush_, static_cast<std::int64_t>(historyFrames_ / 2)});
        if (back <= 0) return 0;
        const auto faded = static_cast<std::size_t>(std::min<std::int64_t>(back, fade_.frames()));
        std::int64_t offset = -back * static_cast<std::int64_t>(frameBytes_);
        std::size_t step = 0;
        std::uint64_t from = historyEnd_ - static_cast<std::uint64_t>(back);
        for (std::size_t left = static_cast<std::size_t>(back); left > 0;) {
            void* data = nullptr;
            std::size_t bytes = left * frameBytes_;
            if (pa_->pa_stream_begin_write(stream_, &data, &bytes) < 0 || !data) break;
            const std::size_t frames = std::min(left, bytes / frameBytes_);
            auto* out = static_cast<float*>(data);
            for (std::size_t i = 0; i < frames; ++i, ++step, ++from) {
                const float gain = step < faded ? fade_.at(fade_.frames() - 1 - step) : 0.0f;
                const float* in = historyAt(from);
                for (std::size_t c = 0; c < channels(); ++c) out[i * channels() + c] = in[c] * gain;
            }
            pa_->pa_stream_write(stream_, data, frames * frameBytes_, nullptr, offset, PA_SEEK_RELATIVE);
            offset = 0;
            left -= frames;
        }
        replayFrames_ = back - static_cast<std::int64_t>(faded);
        replayFrom_ = historyEnd_ - static_cast<std::uint64_t>(replayFrames_);
        return margin + static_cast<std::int64_t>(faded);
    }

    // The main loop's thread, once a fade-out has been heard: corks and flushes the stream,
    // and starts it again if start() came since.
    static void onFadeHeard(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
    {
        auto& output = *static_cast<PulseOutput*>(self);
        output.pa_->pa_context_rttime_restart(output.context_, output.fadeEvent_, PA_USEC_INVALID);
        output.fading_ = false;
        output.flush();
        if (output.playing_) output.api_->defer_enable(output.startEvent_, 1);
    }

    // Under the lock, once nothing more is to be heard: corks the stream and drops what it
    // holds. After a pause the next start fades in from the frames kept; else from the
    // renderer's next (it fades a new position in itself).
    void flush()
    {
        if (!corked_) {
            if (pa_operation* o = pa_->pa_stream_cork(stream_, 1, nullptr, nullptr)) pa_->pa_operation_unref(o);
            corked_ = true;
        }
        if (pa_operation* o = pa_->pa_stream_flush(stream_, nullptr, nullptr)) pa_->pa_operation_unref(o);
        updateTiming();
        if (dropReplay_) {
            replayFrames_ = 0;
            fadeInStep_ = fade_.frames();
        } else {
            fadeInStep_ = 0;
        }
        writtenSinceFlush_ = 0;
        lastLatency_ = -1;
        underflowed_ = false;
        forgetDrain();
    }

    std::size_t channels() const { return static_cast<std::size_t>(format_.channels); }
    float* historyAt(std::uint64_t frame) { return history_.data() + (frame % historyFrames_) * channels(); }
    pa_usec_t framesToUsec(std::int64_t frames) const
    {
        return static_cast<pa_usec_t>(frames) * PA_USEC_PER_SEC / static_cast<pa_usec_t>(format_.sampleRate);
    }

    // Under the lock: asks the server for its timing now; while playing, again kTimingEveryMs
    // after.
    void updateTiming()
    {
        if (pa_operation* o = pa_->pa_stream_update_timing_info(stream_, nullptr, nullptr)) pa_->pa_operation_unref(o);
        if (playing_)
            pa_->pa_context_rttime_restart(context_, timingEvent_,
                                           pa_->pa_rtclock_now() + kTimingEveryMs * PA_USEC_PER_MSEC);
    }

    // The main loop's thread: writes as much of what the server can take as there is, straight
    // into the server's memory: first the frames kept after a pause's fade-out, then what the
    // decode thread has made. No lock, allocation or I/O of ours.
    void fill()
    {
        if (holding_ || fading_) return;
        std::size_t wanted = pa_->pa_stream_writable_size(stream_);
        if (wanted == static_cast<std::size_t>(-1)) return;
        // The frames kept all go at once, however many the server asks for: a fade-out starts
        // only from frames written since the flush.
        wanted = std::max(wanted / frameBytes_, static_cast<std::size_t>(replayFrames_));
        while (wanted > 0) {
            void* data = nullptr;
            std::size_t bytes = wanted * frameBytes_;
            if (pa_->pa_stream_begin_write(stream_, &data, &bytes) < 0 || !data) return;
            const std::size_t asked = std::min(wanted, bytes / frameBytes_);
            auto* out = static_cast<float*>(data);
            const bool kept = replayFrames_ > 0;
            const std::size_t got = kept ? replay(out, asked) : callback_->renderMade(out, asked);
            if (got == 0) {
                pa_->pa_stream_cancel_write(stream_);
                break;
            }
            keep(out, got);
            pa_->pa_stream_write(stream_, data, got * frameBytes_, nullptr, 0, PA_SEEK_RELATIVE);
            writtenSinceFlush_ += static_cast<std::int64_t>(got);
            underflowed_ = false;
            if (drain_ || drainDone_) forgetDrain();
            wanted -= got;
            if (got < asked && !kept) break;
        }
        if (wanted > 0 && playing_)
            pa_->pa_context_rttime_restart(context_, topUpEvent_, pa_->pa_rtclock_now() + kTopUpMs * PA_USEC_PER_MSEC);
    }

    // The main loop's thread: copies up to most of the frames kept after a fade-out.
    std::size_t replay(float* out, std::size_t most)
    {
        const std::size_t frames = std::min(most, static_cast<std::size_t>(replayFrames_));
        for (std::size_t i = 0; i < frames; ++i, ++replayFrom_)
            std::copy_n(historyAt(replayFrom_), channels(), out + i * channels());
        replayFrames_ -= static_cast<std::int64_t>(frames);
        return frames;
    }

    // The main loop's thread: fades in what follows a pause, and keeps what is written for a
    // fade-out.
    void keep(float* out, std::size_t frames)
    {
        for (std::size_t i = 0; i < frames && fadeInStep_ < fade_.frames(); ++i) {
            const float gain = fade_.at(++fadeInStep_);
            for (std::size_t c = 0; c < channels(); ++c) out[i * channels() + c] *= gain;
        }
        for (std::size_t i = 0; i < frames; ++i, ++historyEnd_)
            std::copy_n(out + i * channels(), channels(), historyAt(historyEnd_));
    }

    static void onWritable(pa_stream*, std::size_t, void* self) { static_cast<PulseOutput*>(self)->fill(); }

    static void onTopUp(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
    {
        static_cast<PulseOutput*>(self)->fill();
    }

    // After start(): the new frames first, then the uncork, so that the sink starts on them.
    static void onStart(pa_mainloop_api* api, pa_defer_event* event, void* self)
    {
        auto& output = *static_cast<PulseOutput*>(self);
        api->defer_enable(event, 0);
        output.fill();
        if (!output.playing_ || !output.corked_) return;
        if (pa_operation* o = output.pa_->pa_stream_cork(output.stream_, 0, nullptr, nullptr))
            output.pa_->pa_operation_unref(o);
        output.corked_ = false;
        output.updateTiming();
    }

    static void onTiming(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
    {
        static_cast<PulseOutput*>(self)->updateTiming();
    }

    static void onUnderflow(pa_stream*, void* self) { static_cast<PulseOutput*>(self)->underflowed_ = true; }

    static void onDrained(pa_stream*, int, void* self)
    {
        auto& output = *static_cast<PulseOutput*>(self);
        if (output.drain_) output.pa_->pa_operation_unref(output.drain_);
        output.drain_ = nullptr;
        output.drainDone_ = true;
    }

    // Under the lock: frames come again, or go; a drain asked for is no longer the end.
    void forgetDrain()
    {
        if (drain_) {
            pa_->pa_operation_cancel(drain_);
            pa_->pa_operation_unref(drain_);
            drain_ = nullptr;
        }
        drainDone_ = false;
    }

    static void onTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
    {
        auto& output = *static_cast<PulseOutput*>(self);
        output.timedOut_ = true;
        output.pa_->pa_threaded_mainloop_signal(output.mainloop_, 0);
    }

    static void onServerInfo(pa_context*, const pa_server_info* info, void* self)
    {
        auto& output = *static_cast<PulseOutput*>(self);
        output.serverRewinds_ = !(info && info->server_name && std::strstr(info->server_name, "PipeWire"));
        output.serverKnown_ = true;
        output.pa_->pa_threaded_mainloop_signal(output.mainloop_, 0);
    }

    static void onContextState(pa_context* context, void* self)
    {
        auto& output = *static_cast<PulseOutput*>(self);
        if (!PA_CONTEXT_IS_GOOD(output.pa_->pa_context_get_state(context)))
            output.lost_.store(true, std::memory_order_release);
        output.pa_->pa_threaded_mainloop_signal(output.mainloop_, 0);
    }

    static void onStreamState(pa_stream* stream, void* self)
    {
        auto& output = *static_cast<PulseOutput*>(self);
        if (!PA_STREAM_IS_GOOD(output.pa_->pa_stream_get_state(stream)))
            output.lost_.store(true, std::memory_order_release);
        output.pa_->pa_threaded_mainloop_signal(output.mainloop_, 0);
    }

    const PulseFunctions* pa_ = nullptr;  // from the first open on
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_mainloop_api* api_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;  // set while open
    RenderCallback* callback_ = nullptr;
    AudioFormat format_;
    std::size_t frameBytes_ = 0;
    std::size_t bufferFrames_ = static_cast<std::size_t>(44100 * kRequestMs / 1000);
    std::atomic<bool> lost_{false};

    // Under the main loop's lock.
    pa_time_event* timeoutEvent_ = nullptr;
    pa_time_event* topUpEvent_ = nullptr;
    pa_time_event* timingEvent_ = nullptr;
    pa_time_event* fadeEvent_ = nullptr;
    pa_operation* fadeTiming_ = nullptr;  // the timing a fade-out waits for
    pa_usec_t fadeAskedAt_ = 0;           // when it was asked for, on pa_rtclock_now's clock
    pa_defer_event* startEvent_ = nullptr;
    bool timedOut_ = false;
    bool holding_ = true;   // nothing is written until the next start()
    bool playing_ = false;  // started, and not held since
    bool corked_ = true;
    bool serverKnown_ = false;
    bool serverRewinds_ = true;  // PulseAudio's own; not pipewire-pulse (onServerInfo)
    bool fading_ = false;        // a fade-out is written and not heard yet: nothing else is
    bool dropReplay_ = false;    // the next flush drops the frames kept (a discard came)
    FadeShape fade_;
    // What was written, frame historyEnd_ - 1 last, in a ring of historyFrames_ frames.
    std::vector<float> history_;
    std::size_t historyFrames_ = 1;
    std::uint64_t historyEnd_ = 0;
    std::int64_t replayFrames_ = 0;  // frames of the history from replayFrom_ to be written again
    std::uint64_t replayFrom_ = 0;
    std::size_t fadeInStep_ = 0;             // the fade in of what follows a pause; fade_.frames(): none
    std::int64_t writtenSinceFlush_ = 0;     // frames
    mutable std::int64_t lastLatency_ = -1;  // frames, as last told since the last flush; -1: none
    bool underflowed_ = false;               // the server ran out since the last write
    mutable pa_operation* drain_ = nullptr;  // asked by drained(), not answered yet
    mutable bool drainDone_ = false;         // answered: every frame written was played
};

}  // namespace

std::unique_ptr<Output> makePulseOutput() { return std::make_unique<PulseOutput>(); }

}  // namespace engine
