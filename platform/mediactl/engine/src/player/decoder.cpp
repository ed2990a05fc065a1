#include "decoder.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

namespace engine {
namespace {
constexpr std::size_t kBlockFrames = 4096;
// A generation's first block: two device buffers, made before the player's wait for them ends.
constexpr std::size_t kFirstBlockFrames = 1024;
// Writing less than this into a nearly full ring costs more wake-ups than it gains.
constexpr std::size_t kMinWriteFrames = 256;
// The shortest sleep while the ring is full.
constexpr auto kRoomPollInterval = std::chrono::milliseconds(5);
// The longest sleep while the ring is full: the device drains it at its rate, and the ring
// holds more than this ahead when the thread goes to sleep.
constexpr auto kLongestRoomWait = std::chrono::milliseconds(400);
}  // namespace

DecodeThread::DecodeThread(std::shared_ptr<Pipeline> pipeline)
    : pipeline_(std::move(pipeline)), thread_([shared = pipeline_] {
          {
              Decoder decoder(*shared);
              decoder.run();
          }  // its source is freed here, before the thread says it has ended
          std::lock_guard lock(shared->mutex);
          shared->decoderEnded = true;
          shared->framesReady.notify_all();
      })
{
    // Named, so that tools (and the tests that count its wake-ups) tell it from the rest.
    pthread_setname_np(thread_.native_handle(), "mellorin-decode");
}

DecodeThread::~DecodeThread()
{
    Pipeline& p = *pipeline_;
    std::unique_lock lock(p.mutex);
    DecodeCommand quit;
    quit.kind = DecodeCommand::Kind::Quit;
    // Ahead of whatever is queued: exit waits for the block under way and nothing more.
    p.commands.push_front(std::move(quit));
    p.decoderWake.notify_one();
    if (p.framesReady.wait_for(lock, kQuitWait, [&] { return p.decoderEnded; })) {
        lock.unlock();
        thread_.join();  // it has only to return
    } else {
        thread_.detach();
    }
}

void Decoder::run()
{
    Pipeline& p = pipeline_;
    p.decodeThread.check();
    std::unique_lock lock(p.mutex);
    for (;;) {
        while (!p.commands.empty()) {
            DecodeCommand command = std::move(p.commands.front());
            p.commands.pop_front();
            if (command.kind == DecodeCommand::Kind::Quit) return;
            const bool superseded = !p.commands.empty();
            lock.unlock();
            const std::optional<std::uint64_t> start = applyOrEnd(command, superseded);
            command = {};  // a replaced source is destroyed here, outside the lock
            lock.lock();
            if (p.timeline.generation == generation_) {
                p.timeline.startFrame = start;
                if (start && !decoding_) {
                    p.timeline.endFrame = start;
                    p.endIndex.store(*start, std::memory_order_release);
                }
            }
            p.readyGeneration.store(generation_, std::memory_order_release);
            p.framesReady.notify_all();
        }

        if (decoding_ && wantsToWrite()) {
            lock.unlock();
            const bool more = fillBlockOrEnd();
            lock.lock();
            if (!more) {
                decoding_ = false;
                if (p.timeline.generation == generation_) {
                    p.timeline.endFrame = p.ring.written();
                    p.endIndex.store(p.ring.written(), std::memory_order_release);
                    p.timeline.endLengthMs = source_->lengthMs();
                }
            }
            p.framesReady.notify_all();
        } else if (decoding_ && p.playing.load(std::memory_order_acquire)) {
            // The real-time callback frees room without a word: look again about when the
            // device has taken what makes it worth a refill.
            p.decoderWake.wait_for(lock, roomWait());
        } else {
            // Until a command, a play or an offline pull that frees room, each of which
            // notifies under the lock: stopped or paused, the thread sleeps without waking.
            p.decoderWake.wait(lock);
        }
    }
}

std::optional<std::uint64_t> Decoder::apply(DecodeCommand& command, bool superseded)
{
    pipeline_.decodeThread.check();
    using Kind = DecodeCommand::Kind;
    generation_ = command.generation;
    switch (command.kind) {
    case Kind::Open:
        std::swap(source_, command.source);
        std::swap(converter_, command.converter);
        offline_ = command.offline;
        break;
    case Kind::Convert:
        std::swap(converter_, command.converter);
        offline_ = command.offline;
        break;
    case Kind::Close:
        std::swap(source_, command.source);
        converter_.reset();
        break;
    case Kind::Seek:
    case Kind::Quit: break;
    }
    // The first converter comes once the output is open and the ring allocated.
    ringReady_ = ringReady_ || converter_ != nullptr;
    decoding_ = false;
    firstBlock_ = true;
    refilling_ = true;
    if (!ringReady_) return std::nullopt;
    // A generation that a queued one replaces is never heard: its seek (a MIDI chase, say)
    // would be work for nothing.
    if (source_ && converter_ && !superseded) {
        if (offline_) source_->readOffline();
        source_->seek(command.frame);
        converter_->reset();
        decoding_ = true;
    }
    pipeline_.endIndex.store(Pipeline::kNoEnd, std::memory_order_release);
    generationStart_ = pipeline_.ring.markStale();
    return generationStart_;
}

std::optional<std::uint64_t> Decoder::applyOrEnd(DecodeCommand& command, bool superseded)
{
    try {
        return apply(command, superseded);
    } catch (const std::exception&) {
        // Nothing may leave the thread: a source or a converter that fails otherwise than by
        // its result (memory, a thread it could not start) makes a generation with no frames,
        // which plays as the end of the sound.
        decoding_ = false;
        if (!ringReady_) return std::nullopt;
        pipeline_.endIndex.store(Pipeline::kNoEnd, std::memory_order_release);
        generationStart_ = pipeline_.ring.markStale();
        return generationStart_;
    }
}

bool Decoder::fillBlockOrEnd()
{
    try {
        return fillBlock();
    } catch (const std::exception&) {
        return false;  // the sound ends with what was made
    }
}

bool Decoder::wantsToWrite()
{
    const std::size_t free = room();
    if (free < kMinWriteFrames) refilling_ = false;
    // Three quarters will do: the output frees room a device buffer at a time, so a sleep
    // reckoned at its rate may end just before the last of them.
    else if (free >= refillRoom() - refillRoom() / 4)
        refilling_ = true;
    return refilling_;
}

std::size_t Decoder::refillRoom() const { return pipeline_.ring.capacity() / 4; }

std::chrono::microseconds Decoder::roomWait() const
{
    // Until the device has taken half of what is read ahead: waking sooner would write less
    // and wake more often for the same frames.
    const std::size_t want = refillRoom() - std::min(room(), refillRoom());
    const int rate = converter_->output().sampleRate;
    const std::chrono::microseconds untilRefill(static_cast<std::int64_t>(want) * 1'000'000 / std::max(rate, 1));
    return std::clamp<std::chrono::microseconds>(untilRefill, kRoomPollInterval, kLongestRoomWait);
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
    pipeline_.decodeThread.check();
    // Straight into the ring; at its wrap the block is cut short and the next goes on from
    // its start.
    FrameRing& ring = pipeline_.ring;
    std::size_t frames = std::min(firstBlock_ ? kFirstBlockFrames : kBlockFrames, room());
    firstBlock_ = false;
    float* const span = ring.writeSpan(frames);
    const std::size_t produced = converter_->produce(*source_, span, frames);
    ring.commit(produced);
    return produced > 0;
}

}  // namespace engine
