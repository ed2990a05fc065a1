/*
 * Takes one manual output through its life: pulled while merely open, pulled once started, then
 * pulled again after closing. Two counting callbacks stand behind one renderer pair, so the frame
 * values and the running counts together tell which callback was asked, when, and for how many
 * frames.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/output.h"

namespace {

// Fills frame i of each pull with the running frame count, so a test sees what was asked.
class CountingCallback final : public engine::RenderCallback {
public:
    void renderFrames(float* out, std::size_t frames) noexcept override
    {
        for (std::size_t i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = static_cast<float>(++rendered);
    }
    std::size_t rendered = 0;
};

struct BothRenderers final : engine::Renderers {
    engine::RenderCallback& realTime() override { return realTimeCallback; }
    engine::RenderCallback& offline() override { return offlineCallback; }
    CountingCallback realTimeCallback;
    CountingCallback offlineCallback;
};

TEST(ManualOutput, PullsFromTheOfflineCallbackOnlyWhileStarted)
{
    engine::ManualOutput output;
    BothRenderers renderers;
    const CountingCallback& callback = renderers.offlineCallback;
    EXPECT_FALSE(output.isOpen());
    const auto obtained = output.open({22050, 2}, renderers);
    ASSERT_TRUE(obtained);
    EXPECT_EQ(*obtained, (engine::AudioFormat{22050, 2}));
    EXPECT_TRUE(output.isOpen());
    EXPECT_EQ(output.latencyFrames(), 0);

    // Three stereo frames prefilled with 5, so the zeros expected next must have been written by
    // pull, not left over from before.
    std::vector<float> out(2 * 3, 5.0f);
    output.pull(out.data(), 3);
    EXPECT_EQ(out, std::vector<float>(6, 0.0f)) << "opened but not started: silence";
    EXPECT_EQ(callback.rendered, 0u);

    output.start();
    output.pull(out.data(), 3);
    EXPECT_EQ(out, (std::vector<float>{1, 1, 2, 2, 3, 3}));

    output.close();
    EXPECT_FALSE(output.isOpen());
    output.pull(out.data(), 3);
    // Still the three frames of the started pull: the one after close asked for nothing.
    EXPECT_EQ(callback.rendered, 3u);
    EXPECT_EQ(renderers.realTimeCallback.rendered, 0u)
        << "a manual output has no clock: it waits for the frames it pulls";
}

}  // namespace
