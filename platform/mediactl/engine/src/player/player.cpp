// The player's UI-thread side. Commands go to the decode thread through the pipeline; the
// position is read from the frames the output's callback has taken. See pipeline.h for how
// generations keep the three threads apart.

#include "engine/player.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "automation/runtime_error.h"
#include "decoder.h"
#include "offline_renderer.h"
#include "pipeline.h"
#include "renderer.h"

namespace engine {
namespace {
constexpr AudioFormat kRequestedOutputFormat{44100, 2};
// Half of it is read ahead, refilled once a quarter of a second has been played (decoder.h).
constexpr int kRingMs = 1000;
// The longest the UI thread waits for the decode thread: for the first frames of a play or a
// seek (a sampled file has them in well under a millisecond, a MIDI chase in a few), and for it
// to let go of the ring when a device of another format replaces a lost one. Half a 60 Hz
// frame, so that a decode thread stuck in a read never holds the window.
constexpr auto kDecoderAnswerWait = std::chrono::milliseconds(8);
// Play and seek wait for their first frames at most once in this time: commands that come
// faster than a person gives them (a script's flood of seeks, plays and stops) would otherwise
// hold the window a wait each, and of such a burst only the last is heard. The decode thread
// drops a command that a queued one replaces, so the last of them is all it makes.
constexpr auto kCommandWaitSpacing = std::chrono::milliseconds(50);

// The render paths an output chooses from when it opens; the ring is sized for the one taken.
class RenderPaths final : public Renderers {
public:
    explicit RenderPaths(Pipeline& pipeline) : realTime_(pipeline), offline_(pipeline, realTime_) {}

    RenderCallback& realTime() override
    {
        offlineTaken_ = false;
        return realTime_;
    }
    RenderCallback& offline() override
    {
        offlineTaken_ = true;
        return offline_;
    }

    // UI thread, while the output's callback is not called.
    void prepare(AudioFormat output) { realTime_.prepare(output); }
    static int ringMs(bool offline) { return offline ? OfflineRenderer::kRingMs : kRingMs; }
    // Whether the output opened last took the offline path.
    bool offlineTaken() const { return offlineTaken_; }

private:
    Renderer realTime_;
    OfflineRenderer offline_;
    bool offlineTaken_ = false;
};
}  // namespace

struct Player::Impl {
    explicit Impl(std::unique_ptr<Output> out) : output(std::move(out)) {}
    ~Impl() { output->close(); }  // stops the callback before the renderer goes

    // Opens the output, with the first frames of the current generation ready for it; the
    // caller starts it.
    void openOutput();
    // Readies the ring, the renderer and the decode thread's conversion for frames in format,
    // on the render path named, and waits for the first frames (waitForPrefill).
    void prepareFor(AudioFormat format, bool offline);
    // Gives the decode thread a moment (kDecoderAnswerWait at most) to put the first device
    // buffer of the current generation into the ring, so that the device's next callback
    // plays it: before the device starts, and before a play or a seek returns.
    void waitForPrefill();
    // The wait of a play or a seek: waitForPrefill, unless the last of these waited less than
    // kCommandWaitSpacing ago.
    void waitForCommandFrames();
    // Starts a new generation at ms and queues the command that makes it.
    void startGeneration(std::int32_t ms, DecodeCommand command);
    // Where the current generation starts.
    std::int32_t currentStartMs();
    // Whether play has taken the last frame of the generation; from then on a source that ran
    // out before its stated length is as long as what it held. Under the pipeline's lock.
    bool endHeard(const Timeline& timeline);
    bool reachedEnd();
    // Play stops taking frames; the output may sleep until the next play.
    void stopTaking();
    // Every member of the player runs on the thread that made it.
    Impl& onUiThread()
    {
        pipeline.uiThread.check();
        return *this;
    }

    std::unique_ptr<Output> output;
    std::shared_ptr<Pipeline> shared = std::make_shared<Pipeline>();
    Pipeline& pipeline = *shared;
    RenderPaths renderers{pipeline};
    DecodeThread decoder{shared};  // last: its thread is told to stop first

    PlayState state = PlayState::Closed;
    std::int32_t lengthMs = 0;
    AudioFormat sourceFormat;
    std::optional<AudioFormat> outputFormat;
    std::chrono::steady_clock::time_point lastCommandWait;  // the end of the last play's or seek's wait
};

void Player::Impl::openOutput()
{
    // A device on a thread of its own calls back as soon as it opens, while it is still paused,
    // and then only a buffer later: its first frames are made before it opens, for the format
    // it is asked for, so that the first call after start() plays them.
    const bool readyAhead = output->callsOnOpen();
    if (readyAhead) prepareFor(kRequestedOutputFormat, false);
    const AudioFormat obtained = output->open(kRequestedOutputFormat, renderers).take();
    if (!readyAhead || !(obtained == kRequestedOutputFormat) || renderers.offlineTaken()) {
        if (readyAhead) {
            // The frames made ahead do not fit: the decode thread lets go of the ring first.
            DecodeCommand command;
            command.kind = DecodeCommand::Kind::Convert;
            startGeneration(currentStartMs(), std::move(command));
        }
        prepareFor(obtained, renderers.offlineTaken());
    }
    outputFormat = obtained;
}

void Player::Impl::prepareFor(AudioFormat format, bool offline)
{
    Result<std::unique_ptr<FormatConverter>> converter = FormatConverter::make(sourceFormat, format);
    if (!converter) {
        output->close();
        converter.error().raise();
    }
    const std::size_t ringFrames = static_cast<std::size_t>(format.sampleRate) * RenderPaths::ringMs(offline) / 1000;
    if (pipeline.ring.capacity() == ringFrames && pipeline.ring.channels() == format.channels) {
        // A device like the lost one: the ring serves it as it is, whatever the decode thread
        // is doing; the device's thread is another.
        pipeline.ring.consumerMayChange();
    } else {
        // Sized anew, while the decode thread keeps off it. It touches the ring only while it
        // has a converter: never before the first of these, and not once it has taken the
        // command that dropped its converter (a lost device, frames made for another format),
        // a block at most, unless its source is stuck in a read.
        std::unique_lock lock(pipeline.mutex);
        const bool apart = pipeline.framesReady.wait_for(lock, kDecoderAnswerWait, [&] {
            return pipeline.ring.capacity() == 0 || pipeline.readyGeneration.load(std::memory_order_acquire) ==
                                                        pipeline.requestedGeneration.load(std::memory_order_acquire);
        });
        if (!apart) {
            lock.unlock();
            output->close();
            Error::withDetail(automation::err::PathFileAccessError,
                              "the sound file is not answering; try again in a moment")
                .raise();
        }
        pipeline.ring.allocate(ringFrames, format.channels);
    }
    renderers.prepare(format);
    DecodeCommand command;
    command.kind = DecodeCommand::Kind::Convert;
    command.converter = std::move(*converter);
    command.offline = offline;
    startGeneration(currentStartMs(), std::move(command));
    waitForPrefill();
}

std::int32_t Player::Impl::currentStartMs()
{
    std::lock_guard lock(pipeline.mutex);
    return pipeline.timeline.startMs;
}

void Player::Impl::waitForPrefill()
{
    std::unique_lock lock(pipeline.mutex);
    pipeline.framesReady.wait_for(lock, kDecoderAnswerWait, [&] {
        const Timeline& t = pipeline.timeline;
        const std::uint64_t requested = pipeline.requestedGeneration.load(std::memory_order_acquire);
        if (pipeline.readyGeneration.load(std::memory_order_acquire) != requested || !t.startFrame) return false;
        // Frames before the generation's start are stale, whether the callback skipped them yet or not.
        const std::uint64_t from = std::max(pipeline.ring.taken(), *t.startFrame);
        return pipeline.ring.written() - from >= output->bufferFrames() || t.endFrame.has_value();
    });
}

void Player::Impl::waitForCommandFrames()
{
    if (std::chrono::steady_clock::now() - lastCommandWait < kCommandWaitSpacing) return;
    waitForPrefill();
    lastCommandWait = std::chrono::steady_clock::now();
}

void Player::Impl::startGeneration(std::int32_t ms, DecodeCommand command)
{
    const std::int64_t frame = sourceFormat.sampleRate > 0 ? std::int64_t{ms} * sourceFormat.sampleRate / 1000 : 0;
    pipeline.startGeneration(ms, frame, std::move(command));
}

bool Player::Impl::endHeard(const Timeline& timeline)
{
    if (!outputFormat || !timeline.endFrame || pipeline.ring.taken() < *timeline.endFrame || !output->drained())
        return false;
    lengthMs = std::min(lengthMs, timeline.endLengthMs.value_or(lengthMs));
    return true;
}

bool Player::Impl::reachedEnd()
{
    std::lock_guard lock(pipeline.mutex);
    return endHeard(pipeline.timeline);
}

void Player::Impl::stopTaking()
{
    // The output first: a server stream holds before its writes could take a fade-out's
    // frames, which would be heard after what it holds, on the next play.
    if (outputFormat) output->idle();
    pipeline.playing.store(false, std::memory_order_release);
}

Player::Player(std::unique_ptr<Output> output) : impl_(std::make_unique<Impl>(std::move(output)))
{
    impl_->onUiThread();  // takes the UI side for this thread
}
Player::~Player() = default;

void Player::preloadSoundFont() { impl_->pipeline.context->preloadMidi(); }

void Player::open(const std::filesystem::path& file) { open(openSource(file, *impl_->onUiThread().pipeline.context)); }

void Player::open(std::unique_ptr<Source> source)
{
    Impl& d = impl_->onUiThread();
    const AudioFormat format = source->format();
    // Whether the sound can be played at all is decided here, from the file alone: by the
    // conversion to what every device is asked for, whether a device was ever opened or not.
    // That conversion serves as well when the open device took what it was asked for.
    std::unique_ptr<FormatConverter> converter = FormatConverter::make(format, kRequestedOutputFormat).take();
    if (!d.outputFormat)
        converter.reset();
    else if (!(*d.outputFormat == kRequestedOutputFormat))
        converter = FormatConverter::make(format, *d.outputFormat).take();
    const std::int32_t length = source->lengthMs();

    d.stopTaking();
    if (d.outputFormat) d.output->discard();
    d.sourceFormat = format;
    d.lengthMs = length;
    DecodeCommand command;
    command.kind = DecodeCommand::Kind::Open;
    command.source = std::move(source);
    command.converter = std::move(converter);
    command.offline = d.outputFormat && d.renderers.offlineTaken();
    d.startGeneration(0, std::move(command));
    d.state = PlayState::Stopped;
}

void Player::close()
{
    Impl& d = impl_->onUiThread();
    if (d.state == PlayState::Closed) return;
    d.stopTaking();
    DecodeCommand command;
    command.kind = DecodeCommand::Kind::Close;
    d.startGeneration(0, std::move(command));
    d.state = PlayState::Closed;
    d.lengthMs = 0;
}

void Player::play()
{
    Impl& d = impl_->onUiThread();
    if (d.state == PlayState::Closed) return;
    pollDevice();  // a device lost while paused or stopped gives way to a new one
    // Stopped or paused at the end (a seek can move a pause there), whether or not the decode
    // thread has found the end again since the device was opened.
    const bool atEnd = d.state != PlayState::Playing && positionMs() >= d.lengthMs;
    const bool slept = d.outputFormat && d.state != PlayState::Playing;  // the output idled
    const bool opened = !d.outputFormat;
    if (opened) d.openOutput();
    if (atEnd || d.reachedEnd())
        seek(0);  // which waits for its first frames
    else if (d.state == PlayState::Playing)
        return;
    else
        d.waitForCommandFrames();  // made while stopped or paused, but perhaps just asked for
    {
        // Under the lock: a decode thread that saw play stopped and is going to sleep hears it.
        std::lock_guard lock(d.pipeline.mutex);
        d.pipeline.playing.store(true, std::memory_order_release);
    }
    d.pipeline.decoderWake.notify_one();
    // Once playing is set, so that the device's first call finds the frames to play.
    if (opened) d.output->start();
    if (slept) {
        // It wakes, maybe on a thread of its own that is not the one before.
        d.pipeline.ring.consumerMayChange();
        d.output->start();
    }
    d.state = PlayState::Playing;
}

void Player::pause()
{
    Impl& d = impl_->onUiThread();
    if (d.state != PlayState::Playing) return;
    d.stopTaking();
    d.state = PlayState::Paused;
}

void Player::stop()
{
    Impl& d = impl_->onUiThread();
    if (d.state == PlayState::Closed) return;
    d.stopTaking();
    if (d.outputFormat) d.output->discard();
    d.state = PlayState::Stopped;
    // Nothing is heard until the next play, which waits for the frames.
    DecodeCommand command;
    command.kind = DecodeCommand::Kind::Seek;
    d.startGeneration(0, std::move(command));
}

void Player::seek(std::int32_t ms)
{
    Impl& d = impl_->onUiThread();
    if (d.state == PlayState::Closed) return;
    if (d.outputFormat) d.output->discard();
    DecodeCommand command;
    command.kind = DecodeCommand::Kind::Seek;
    d.startGeneration(std::clamp(ms, 0, d.lengthMs), std::move(command));
    if (!d.outputFormat) return;
    d.waitForCommandFrames();
    if (d.state == PlayState::Playing) d.output->start();
}

void Player::setVolume(double gain)
{
    Impl& d = impl_->onUiThread();
    if (std::isnan(gain))
        Error{automation::err::InvalidPropertyValue, "Invalid property value: the volume is not a number"}.raise();
    d.pipeline.volume.store(static_cast<float>(std::clamp(gain, 0.0, 1.0)), std::memory_order_relaxed);
}

double Player::volume() const { return impl_->onUiThread().pipeline.volume.load(std::memory_order_relaxed); }

std::shared_ptr<SourceContext> Player::sourceContext() const { return impl_->pipeline.context; }

PlayState Player::state() const { return impl_->onUiThread().state; }

std::int32_t Player::lengthMs() const { return impl_->onUiThread().lengthMs; }

std::int32_t Player::positionMs() const
{
    Impl& d = impl_->onUiThread();
    if (d.state == PlayState::Closed) return 0;
    Timeline timeline;
    {
        std::lock_guard lock(d.pipeline.mutex);
        timeline = d.pipeline.timeline;
        if (d.endHeard(timeline)) return d.lengthMs;
    }
    if (!d.outputFormat || !timeline.startFrame) return timeline.startMs;
    const std::uint64_t taken = d.pipeline.ring.taken();
    if (taken < *timeline.startFrame) return timeline.startMs;
    const std::int64_t heard =
        std::max<std::int64_t>(0, static_cast<std::int64_t>(taken - *timeline.startFrame) - d.output->latencyFrames());
    const std::int64_t ms = timeline.startMs + heard * 1000 / d.outputFormat->sampleRate;
    return static_cast<std::int32_t>(std::min<std::int64_t>(ms, d.lengthMs));
}

bool Player::pollEnd()
{
    Impl& d = impl_->onUiThread();
    if (d.state != PlayState::Playing || !d.reachedEnd()) return false;
    d.stopTaking();
    d.state = PlayState::Stopped;
    return true;
}

bool Player::pollDevice()
{
    Impl& d = impl_->onUiThread();
    if (!d.outputFormat || !d.output->lost()) return false;
    const bool wasPlaying = d.state == PlayState::Playing;
    const std::int32_t heard = positionMs();
    d.pipeline.playing.store(false, std::memory_order_release);
    d.output->close();
    d.outputFormat.reset();
    if (d.state == PlayState::Playing) d.state = PlayState::Paused;
    // The source stays where it was heard and its converter goes: the next device may want
    // another format, and the ring is sized again for it.
    DecodeCommand command;
    command.kind = DecodeCommand::Kind::Convert;
    d.startGeneration(d.state == PlayState::Closed ? 0 : heard, std::move(command));
    if (!d.output->fallsBack()) return true;
    // Play goes on through the next output (a pause waits for the next play to open it); only
    // if it cannot is the loss told.
    if (!wasPlaying) return false;
    try {
        play();
        return false;
    } catch (const automation::RuntimeError&) {
        return true;
    }
}

std::uint64_t Player::unfilledFrames() const
{
    return impl_->onUiThread().pipeline.unfilledFrames.load(std::memory_order_relaxed);
}

AudioFormat Player::outputFormat() const { return impl_->onUiThread().outputFormat.value_or(AudioFormat{}); }

Output& Player::output() { return *impl_->onUiThread().output; }

}  // namespace engine
