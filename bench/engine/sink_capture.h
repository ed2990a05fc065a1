#pragma once
// What a recording of a null sink's monitor tells a benchmark: when a frame of a
// position-coded sound (tests/support/position_code.h) was first mixed by the sink.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>

#include "position_code.h"

namespace bench {

class SinkCapture {
public:
    using Clock = std::chrono::steady_clock;
    // How far after the frame asked for the first frame heard whole may be: every start and
    // seek fades in over 5 ms, which scales the samples' codes, and a recorded start may leave
    // out up to a few ms more of the frames mixed first (pulse_output_test.cpp).
    static constexpr std::int64_t kSlack = 44100 * 10 / 1000;

    virtual ~SinkCapture() = default;
    // Whether it records in step with the sink.
    virtual bool ok() const = 0;

    // From now on, notes the first frame coded within [from, from + kSlack] (or, with from < 0,
    // any coded frame), timed as when frame from was mixed.
    void watch(std::int64_t from)
    {
        seen_ = false;
        target_ = from;
        armed_ = true;
    }
    // When the watched frame was mixed, and which frame it was; nothing within timeout.
    std::optional<std::pair<Clock::time_point, std::int64_t>> wait(Clock::duration timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (!seen_) {
            if (Clock::now() > deadline) {
                armed_ = false;
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return std::pair{Clock::time_point(Clock::duration(seenAt_.load())), seenFrame_.load()};
    }

protected:
    // The recording's thread: frames 16-bit stereo frames at 44.1 kHz, the first mixed at
    // firstAt.
    void scan(const std::int16_t* block, std::size_t frames, Clock::time_point firstAt)
    {
        if (!armed_) return;
        for (std::size_t i = 0; i < frames; ++i) {
            const auto frame = testsupport::codedFrame(block[2 * i], block[2 * i + 1]);
            const std::int64_t from = target_;
            if (!frame || (from >= 0 && (*frame < from || *frame > from + kSlack))) continue;
            // The frames from the one asked for up to this one were mixed just before it (faded
            // in): the new sound began that much earlier.
            const std::int64_t at = static_cast<std::int64_t>(i) - (from >= 0 ? *frame - from : 0);
            seenAt_ = (firstAt + std::chrono::microseconds(at * 1000000 / 44100)).time_since_epoch().count();
            seenFrame_ = *frame;
            armed_ = false;
            seen_ = true;
            return;
        }
    }

private:
    std::atomic<bool> armed_{false}, seen_{false};
    std::atomic<std::int64_t> target_{0}, seenFrame_{0};
    std::atomic<Clock::rep> seenAt_{0};
};

}  // namespace bench
