#pragma once
// A single-producer single-consumer ring of interleaved float frames.
//
// The producer is the decode thread, the consumer the output's callback; neither ever blocks
// or locks. Both indices count frames since allocation and never wrap (64 bits last for
// millions of years of audio), so "written - read" is always the number of frames held.
//
// Stale frames are dropped without a lock: the producer marks everything written so far as
// stale (markStale) and goes on writing the new data; the consumer, at the start of each call,
// moves its read index past the mark (skipStale). Until it does, stale frames still take room,
// so the producer sees less space, never more.
//
// Every method below says which side may call it. Where thread checks are on (thread_role.h)
// each side is taken by the first thread that calls it, and a call from another thread stops
// the program: a ring fed from two threads loses frames silently.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "thread_role.h"

namespace engine {

class FrameRing {
public:
    // Sizes the ring; call while neither side uses it. Frames held before are forgotten, and
    // either side may then be taken by another thread.
    void allocate(std::size_t capacityFrames, int channels)
    {
        producer_.release();
        consumer_.release();
        storage_.assign(capacityFrames * static_cast<std::size_t>(channels), 0.0f);
        capacity_ = capacityFrames;
        channels_ = channels;
        written_.store(0, std::memory_order_relaxed);
        read_.store(0, std::memory_order_relaxed);
        staleBefore_.store(0, std::memory_order_release);
    }

    // The consumer's thread may be another from here on (an output that opened its device
    // again); call while the consumer does not run.
    void consumerMayChange() { consumer_.release(); }

    std::size_t capacity() const { return capacity_; }
    int channels() const { return channels_; }

    // Any thread: frames written and frames taken since allocation.
    std::uint64_t written() const { return written_.load(std::memory_order_acquire); }
    std::uint64_t taken() const { return read_.load(std::memory_order_acquire); }

    // --- producer side: the decode thread ---

    std::size_t writable() const
    {
        producer_.check();
        const std::uint64_t held = written_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire);
        return capacity_ - static_cast<std::size_t>(held);
    }

    // The free room at the write index that is one run of memory, at most count frames: the
    // producer may decode straight into it and then publish what it wrote with commit().
    // count becomes the frames the run holds.
    float* writeSpan(std::size_t& count)
    {
        producer_.check();
        const std::size_t start = static_cast<std::size_t>(written_.load(std::memory_order_relaxed) % capacity_);
        count = std::min({count, writable(), capacity_ - start});
        return storage_.data() + start * static_cast<std::size_t>(channels_);
    }

    // Publishes count frames written into the last writeSpan.
    void commit(std::size_t count)
    {
        producer_.check();
        written_.store(written_.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }

    // Everything written so far is stale: the consumer skips it. Returns the frame index the
    // next write will have.
    std::uint64_t markStale()
    {
        producer_.check();
        const std::uint64_t w = written_.load(std::memory_order_relaxed);
        staleBefore_.store(w, std::memory_order_release);
        return w;
    }

    // --- consumer side: the output's thread ---

    void skipStale()
    {
        consumer_.check();
        const std::uint64_t mark = staleBefore_.load(std::memory_order_acquire);
        if (mark > read_.load(std::memory_order_relaxed)) read_.store(mark, std::memory_order_release);
    }

    std::size_t readable() const
    {
        consumer_.check();
        return static_cast<std::size_t>(written_.load(std::memory_order_acquire) -
                                        read_.load(std::memory_order_relaxed));
    }

    // Copies up to count frames into out and frees their room; returns the count copied.
    std::size_t read(float* out, std::size_t count)
    {
        consumer_.check();
        const std::uint64_t r = read_.load(std::memory_order_relaxed);
        const std::size_t n = std::min(count, static_cast<std::size_t>(written_.load(std::memory_order_acquire) - r));
        copyOut(r, out, n);
        read_.store(r + n, std::memory_order_release);
        return n;
    }

private:
    void copyOut(std::uint64_t at, float* to, std::size_t count) const
    {
        if (count == 0) return;
        const std::size_t start = static_cast<std::size_t>(at % capacity_);
        const std::size_t first = std::min(count, capacity_ - start);
        const std::size_t ch = static_cast<std::size_t>(channels_);
        std::memcpy(to, storage_.data() + start * ch, first * ch * sizeof(float));
        std::memcpy(to + first * ch, storage_.data(), (count - first) * ch * sizeof(float));
    }

    ThreadRole producer_{"FrameRing's producer side"};
    ThreadRole consumer_{"FrameRing's consumer side"};
    std::vector<float> storage_;
    std::size_t capacity_ = 0;
    int channels_ = 0;
    alignas(64) std::atomic<std::uint64_t> written_{0};
    alignas(64) std::atomic<std::uint64_t> read_{0};
    alignas(64) std::atomic<std::uint64_t> staleBefore_{0};
};

}  // namespace engine
