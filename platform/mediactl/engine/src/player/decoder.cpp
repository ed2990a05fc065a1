#include "decoder.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

namespace engine {
namespace {
constexpr std::size_t kBlockFrames = 4096;
// Writing less than this into a nearly full ring costs more wake-ups than it gains.
constexpr std::size_t kMinWriteFrames = 256;
constexpr auto kRoomPollInterval = std::chrono::milliseconds(5);
// The longest sleep while the ring is full: the device drains it at its rate, and the ring
// holds far more than this ahead.
constexpr auto kLongestRoomWait = std::chrono::milliseconds(100);
// Offline, a pull frees room within microseconds of the last block: waiting this long
// awake costs less than falling asleep and being woken.
constexpr auto kOfflineSpin = std::chrono::microseconds(100);
}  // namespace

Decoder::Decoder(Pipeline& pipeline) : pipeline_(pipeline), thread_([this] { run(); }) {}

Decoder::~Decoder()
{
    {
        std::lock_guard lock(pipeline_.mutex);
        DecodeCommand quit;
        quit.kind = DecodeCommand::Kind::Quit;
        pipeline_.commands.push_back(std::move(quit));
    }
    pipeline_.decoderWake.notify_one();
    thread_.join();
}

void Decoder::run()
{
    // Named, so that tools that show threads (top -H, /proc) tell its time from the window's.
    pthread_setname_np(pthread_self(), "mediactl-decode");
    Pipeline& p = pipeline_;
    std::unique_lock lock(p.mutex);
    for (;;) {
        while (!p.commands.empty()) {
            DecodeCommand command = std::move(p.commands.front());
            p.commands.pop_front();
            if (command.kind == DecodeCommand::Kind::Quit) return;
            lock.unlock();
            const std::optional<std::uint64_t> start = apply(command);
            command = {};  // a replaced source is destroyed here, outside the lock
            lock.lock();
            if (p.timeline.generation == generation_) {
                p.timeline.startFrame = start;
                if (start && !decoding_) p.timeline.endFrame = start;
            }
            p.readyGeneration.store(generation_, std::memory_order_release);
            p.framesReady.notify_all();
        }

        if (decoding_ && room() >= kMinWriteFrames) {
            lock.unlock();
            const bool more = fillBlock();
            lock.lock();
            if (!more) {
                decoding_ = false;
                if (p.timeline.generation == generation_) {
                    p.timeline.endFrame = p.ring.written();
                    p.timeline.endLengthMs = source_->lengthMs();
                }
            }
            p.framesReady.notify_all();
            spinAllowed_ = true;
        } else if (decoding_ && spinAllowed_ && p.offline.load(std::memory_order_relaxed)) {
            // Once per block written, so that a ring nobody pulls from costs no spinning.
            spinAllowed_ = false;
            lock.unlock();
            const auto until = std::chrono::steady_clock::now() + kOfflineSpin;
            while (room() < kMinWriteFrames && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();  // the puller may share this core
            lock.lock();
        } else if (decoding_) {
            p.decoderWake.wait_for(lock, roomWait());
        } else {
            p.decoderWake.wait(lock, [&] { return !p.commands.empty(); });
        }
    }
}

std::optional<std::uint64_t> Decoder::apply(DecodeCommand& command)
{
    using Kind = DecodeCommand::Kind;
    generation_ = command.generation;
    switch (command.kind) {
    case Kind::Open:
        std::swap(source_, command.source);
        std::swap(converter_, command.converter);
        break;
    case Kind::Convert:
        std::swap(converter_, command.converter);
        break;
    case Kind::Close:
        std::swap(source_, command.source);
        converter_.reset();
        break;
    case Kind::Seek:
    case Kind::Quit:
        break;
    }
    // The first converter comes once the output is open and the ring allocated.
    ringReady_ = ringReady_ || converter_ != nullptr;
    decoding_ = false;
    if (!ringReady_) return std::nullopt;
    if (source_ && converter_) {
        source_->seek(command.frame);
        converter_->reset();
        decoding_ = true;
    }
    generationStart_ = pipeline_.ring.markStale();
    return generationStart_;
}

std::chrono::microseconds Decoder::roomWait() const
{
    // Until the device has taken room for a whole block: waking sooner would write a sliver
    // and sleep again, some two hundred times a second for nothing.
    const std::size_t want = kBlockFrames - std::min(room(), kBlockFrames);
    const int rate = converter_->output().sampleRate;
    const std::chrono::microseconds untilBlock(static_cast<std::int64_t>(want) * 1'000'000 / std::max(rate, 1));
    return std::clamp<std::chrono::microseconds>(untilBlock, kRoomPollInterval, kLongestRoomWait);
}

std::size_t Decoder::room() const
{
    const FrameRing& ring = pipeline_.ring;
    const std::uint64_t ahead = ring.written() - std::max(ring.taken(), generationStart_);
    const std::size_t limit = ring.capacity() / 2;
    return ahead >= limit ? 0 : std::min(ring.writable(), limit - static_cast<std::size_t>(ahead));
}

bool Decoder::fillBlock()
{
    // Straight into the ring; at its wrap the block is cut short and the next goes on from
    // its start.
    FrameRing& ring = pipeline_.ring;
    std::size_t frames = std::min(kBlockFrames, room());
    float* const span = ring.writeSpan(frames);
    const std::size_t produced = converter_->produce(*source_, span, frames);
    ring.commit(produced);
    return produced > 0;
}

}  // namespace engine
