// A source whose read does not return, as a read on a stalled network or USB file system does:
// the player's caller (the UI thread) never waits on it. The position stops, every command
// still returns, and a player destroyed meanwhile leaves the decode thread behind holding the
// source, which it frees once the read returns.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "automation/runtime_error.h"
#include "engine/player.h"

namespace {

using engine::AudioFormat;
using engine::PlayState;
using namespace std::chrono_literals;

constexpr AudioFormat kFormat{44100, 2};
constexpr std::int64_t kFrames = 10 * 44100;
// Long enough for any thread of a test machine to get its turn; only ever waited out on failure.
constexpr auto kPatience = 20s;

// What the test and the source share; the source may outlive the test's player.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;   // reads return
    int stuckReads = 0;  // reads that have waited for the gate
    bool destroyed = false;

    template <typename Predicate>
    bool waitFor(Predicate predicate)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kPatience, predicate);
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// A steady tone at a quarter of full scale whose reads wait while the gate is shut.
class StallingSource final : public engine::Source {
public:
    explicit StallingSource(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    ~StallingSource() override
    {
        std::lock_guard lock(gate_->mutex);
        gate_->destroyed = true;
        gate_->changed.notify_all();
    }

    AudioFormat format() const override { return kFormat; }
    std::int64_t lengthFrames() const override { return kFrames; }
    std::int32_t lengthMs() const override { return static_cast<std::int32_t>(kFrames * 1000 / kFormat.sampleRate); }

    std::size_t read(float* out, std::size_t frames) override
    {
        {
            std::unique_lock lock(gate_->mutex);
            if (!gate_->open) {
                ++gate_->stuckReads;
                gate_->changed.notify_all();
                gate_->changed.wait(lock, [&] { return gate_->open; });
            }
        }
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(frames), kFrames - at_));
        std::fill_n(out, n * kFormat.channels, 0.25f);
        at_ += static_cast<std::int64_t>(n);
        return n;
    }
    std::int64_t seek(std::int64_t frame) override { return at_ = std::clamp<std::int64_t>(frame, 0, kFrames); }

private:
    std::shared_ptr<Gate> gate_;
    std::int64_t at_ = 0;
};

TEST(StalledSource, StopsThePositionNeverTheCallerAndOutlivesThePlayer)
{
    const auto gate = std::make_shared<Gate>();
    auto player = std::make_unique<engine::Player>(engine::makeSdlOutput());  // SDL's dummy driver
    player->open(std::make_unique<StallingSource>(gate));
    player->play();
    ASSERT_TRUE(gate->waitFor([&] { return gate->stuckReads > 0; })) << "the decode thread never read";

    // Nothing was read: the device has taken nothing, however long it has run.
    EXPECT_EQ(player->state(), PlayState::Playing);
    EXPECT_EQ(player->positionMs(), 0);
    EXPECT_FALSE(player->pollEnd());
    player->seek(4000);
    EXPECT_EQ(player->positionMs(), 4000);
    player->pause();
    EXPECT_EQ(player->state(), PlayState::Paused);
    player->play();
    player->stop();
    EXPECT_EQ(player->positionMs(), 0);
    EXPECT_EQ(player->lengthMs(), 10000);

    player.reset();  // returns: the decode thread is left behind in its read
    {
        std::lock_guard lock(gate->mutex);
        EXPECT_FALSE(gate->destroyed) << "the source was freed under the read it was in";
    }
    gate->release();
    EXPECT_TRUE(gate->waitFor([&] { return gate->destroyed; })) << "the decode thread never freed its source";
}

// After a lost device, a device in another format needs the ring sized anew, which waits for
// the decode thread to let go of it: a few milliseconds at most, then an error the user can act
// on, and the next play once the source answers again goes on.
TEST(StalledSource, ANewDeviceOfAnotherFormatIsRefusedWhileTheSourceIsStuck)
{
    const auto gate = std::make_shared<Gate>();
    engine::Player player(std::make_unique<engine::ManualOutput>());
    auto& device = static_cast<engine::ManualOutput&>(player.output());
    player.open(std::make_unique<StallingSource>(gate));
    player.play();
    ASSERT_TRUE(gate->waitFor([&] { return gate->stuckReads > 0; }));

    device.loseDevice(AudioFormat{48000, 1});
    ASSERT_TRUE(player.pollDevice());
    try {
        player.play();
        ADD_FAILURE() << "played while the ring was the decode thread's";
    } catch (const automation::RuntimeError& error) {
        EXPECT_EQ(error.number(), 75);
    }
    EXPECT_EQ(player.state(), PlayState::Paused);
    EXPECT_FALSE(device.isOpen());

    gate->release();
    // The decode thread lets go of the ring within a block of the read's return.
    for (auto deadline = std::chrono::steady_clock::now() + kPatience;;) {
        try {
            player.play();
            break;
        } catch (const automation::RuntimeError&) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        }
    }
    EXPECT_EQ(player.state(), PlayState::Playing);
    EXPECT_EQ(player.outputFormat(), (AudioFormat{48000, 1}));
    std::vector<float> out(4800);
    device.pull(out.data(), out.size());
    EXPECT_NEAR(out.back(), 0.25f, 1e-3f) << "the new device does not play the source";
}

}  // namespace
