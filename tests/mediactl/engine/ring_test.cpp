#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "player/frame_ring.h"

namespace {

using engine::FrameRing;

// Frame i of a stereo run is {base + i, -(base + i)}, so order and channel placement show.
std::vector<float> frames(int base, int count)
{
    std::vector<float> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(static_cast<float>(base + i));
        out.push_back(-static_cast<float>(base + i));
    }
    return out;
}

// Appends a run of stereo frames as the decode thread does: decoded straight into the free runs
// writeSpan gives (two where the room wraps), each published with commit.
void append(FrameRing& ring, const std::vector<float>& run)
{
    const std::size_t total = run.size() / 2;
    for (std::size_t done = 0; done < total;) {
        std::size_t count = total - done;
        float* span = ring.writeSpan(count);
        if (count == 0) {
            ADD_FAILURE() << "no room for " << total - done << " frames";
            return;
        }
        std::copy(run.begin() + static_cast<long>(done * 2), run.begin() + static_cast<long>((done + count) * 2), span);
        ring.commit(count);
        done += count;
    }
}

struct RingStep {
    int write;  // frames appended before the read
    int read;   // frames asked for
    int got;    // frames the read must return
};

TEST(FrameRing, WrapsAroundKeepingOrderAndCounts)
{
    // Capacity 5: the steps cross the end of storage at different offsets; a read asking for
    // more than is held returns what is held.
    FrameRing ring;
    ring.allocate(5, 2);
    int nextWrite = 0;
    int nextRead = 0;
    for (const RingStep& step : {RingStep{3, 2, 2}, RingStep{4, 4, 4}, RingStep{2, 2, 2}, RingStep{3, 5, 4},
                                 RingStep{5, 1, 1}, RingStep{0, 9, 4}, RingStep{1, 1, 1}}) {
        ASSERT_LE(static_cast<std::size_t>(step.write), ring.writable());
        append(ring, frames(nextWrite, step.write));
        nextWrite += step.write;
        std::vector<float> out(static_cast<std::size_t>(step.read) * 2, 99.0f);
        ASSERT_EQ(ring.read(out.data(), static_cast<std::size_t>(step.read)), static_cast<std::size_t>(step.got));
        out.resize(static_cast<std::size_t>(step.got) * 2);
        EXPECT_EQ(out, frames(nextRead, step.got));
        nextRead += step.got;
        EXPECT_EQ(ring.written(), static_cast<std::uint64_t>(nextWrite));
        EXPECT_EQ(ring.taken(), static_cast<std::uint64_t>(nextRead));
        EXPECT_EQ(ring.readable() + ring.writable(), ring.capacity());
    }
}

TEST(FrameRing, WriteSpanStopsAtTheEndOfStorageAndAtTheFreeRoom)
{
    // Capacity 5 holding frames 0..2 with 0..1 taken: the free run goes from slot 3 to the end
    // (2 frames), then from slot 0 up to the unread frame 2 (2 frames).
    FrameRing ring;
    ring.allocate(5, 2);
    append(ring, frames(0, 3));
    std::vector<float> out(5 * 2);
    ASSERT_EQ(ring.read(out.data(), 2), 2u);
    int next = 3;
    for (const std::size_t expected : {2u, 2u, 0u}) {
        std::size_t count = 10;
        float* span = ring.writeSpan(count);
        ASSERT_EQ(count, expected);
        const std::vector<float> run = frames(next, static_cast<int>(count));
        std::copy(run.begin(), run.end(), span);
        EXPECT_EQ(ring.readable(), static_cast<std::size_t>(next - 2)) << "published before commit";
        ring.commit(count);
        next += static_cast<int>(count);
    }
    ASSERT_EQ(ring.read(out.data(), 5), 5u);
    EXPECT_EQ(out, frames(2, 5));
}

TEST(FrameRing, SkipsStaleFramesOnlyWhenTheConsumerLooks)
{
    FrameRing ring;
    ring.allocate(8, 2);
    append(ring, frames(100, 6));
    std::vector<float> out(2 * 2);
    ASSERT_EQ(ring.read(out.data(), 2), 2u);

    EXPECT_EQ(ring.markStale(), 6u);
    // Stale frames keep their room until the consumer skips them.
    EXPECT_EQ(ring.writable(), 4u);
    append(ring, frames(0, 3));
    EXPECT_EQ(ring.readable(), 7u);

    ring.skipStale();
    EXPECT_EQ(ring.taken(), 6u);
    EXPECT_EQ(ring.readable(), 3u);
    EXPECT_EQ(ring.writable(), 5u);
    out.assign(3 * 2, 0.0f);
    ASSERT_EQ(ring.read(out.data(), 3), 3u);
    EXPECT_EQ(out, frames(0, 3));

    // A mark the consumer has already passed changes nothing.
    ring.skipStale();
    EXPECT_EQ(ring.taken(), 9u);
}

TEST(FrameRing, ConcurrentProducerAndConsumerLoseAndReorderNothing)
{
    // Each frame carries {generation, index within generation}. The producer starts a new
    // generation now and then by marking the ring stale; the consumer must see generations
    // rising, each generation begun at index 0 and continued without gaps, and the last one
    // whole.
    constexpr int kGenerations = 40;
    constexpr int kFramesPerGeneration = 50000;
    FrameRing ring;
    ring.allocate(1000, 2);
    std::atomic<bool> producerDone{false};

    std::thread producer([&] {
        std::mt19937 random(1);
        std::vector<float> block;
        for (int generation = 0; generation < kGenerations; ++generation) {
            if (generation > 0) ring.markStale();
            int index = 0;
            while (index < kFramesPerGeneration) {
                const int count = std::min<int>(static_cast<int>(random() % 300) + 1, kFramesPerGeneration - index);
                while (ring.writable() < static_cast<std::size_t>(count)) std::this_thread::yield();
                block.clear();
                for (int i = 0; i < count; ++i) {
                    block.push_back(static_cast<float>(generation));
                    block.push_back(static_cast<float>(index + i));
                }
                append(ring, block);
                index += count;
            }
        }
        producerDone = true;
    });

    std::mt19937 random(2);
    std::vector<float> out(2 * 400);
    int generation = -1;
    int expectedIndex = 0;
    bool ordered = true;
    while (ordered && !(generation == kGenerations - 1 && expectedIndex == kFramesPerGeneration)) {
        ring.skipStale();
        const std::size_t got = ring.read(out.data(), random() % 400 + 1);
        for (std::size_t i = 0; i < got && ordered; ++i) {
            const int g = static_cast<int>(out[2 * i]);
            const int index = static_cast<int>(out[2 * i + 1]);
            if (g != generation) {
                ordered = g > generation && index == 0;
                generation = g;
                expectedIndex = 0;
            }
            ordered = ordered && index == expectedIndex;
            ++expectedIndex;
        }
        if (got == 0) std::this_thread::yield();
    }
    while (!producerDone) ring.read(out.data(), 400);  // after a failure: let the producer finish
    producer.join();
    EXPECT_TRUE(ordered) << "generation " << generation << " index " << expectedIndex;
    EXPECT_EQ(ring.readable(), 0u);
}

}  // namespace

namespace {

// The sides check their threads in every test build: a second consumer (or producer) stops the
// program at once, and a ring sized again may be taken over by new threads.
TEST(FrameRingDeathTest, ASideCalledFromASecondThreadStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto secondThread = [](bool producer, bool reallocate) {
        FrameRing ring;
        ring.allocate(8, 2);
        std::vector<float> frame(2, 1.0f);
        const auto use = [&] { producer ? append(ring, frame) : (void)ring.read(frame.data(), 1); };
        use();
        if (reallocate) ring.allocate(8, 2);
        std::thread(use).join();
    };
    EXPECT_DEATH(secondThread(false, false), "FrameRing's consumer side");
    EXPECT_DEATH(secondThread(true, false), "FrameRing's producer side");
    secondThread(false, true);
    secondThread(true, true);
}

}  // namespace
