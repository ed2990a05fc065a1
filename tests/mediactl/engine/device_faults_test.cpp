// The sound device failing under the player: lost while playing, paused or at the end (on the
// manual output, which a test unplugs by hand), and on SDL both from a removed-device event and
// from a device that really fails; and devices that take only another rate or channel count.

#include <gtest/gtest.h>

#include <SDL.h>
#include <sndfile.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "automation/runtime_error.h"
#include "engine/player.h"
#include "player/fade_shape.h"
#include "audio_checks.h"
#include "manual_player.h"
#include "scoped_env.h"
#include "sound_files.h"

namespace {

using testsupport::ScopedEnv;

using namespace std::chrono_literals;
using engine::AudioFormat;

using namespace testsupport::manual_player;

class DeviceLoss : public Fixture {};

TEST_F(DeviceLoss, WhilePlayingThePlayerPausesWhereItWasHeardAndPlayGoesOnThere)
{
    player_.play();
    pull(4410);
    device().loseDevice();
    EXPECT_TRUE(allSilent(pull(3000))) << "a lost device still took frames";
    EXPECT_FALSE(player_.pollEnd());

    EXPECT_TRUE(player_.pollDevice());
    EXPECT_FALSE(player_.pollDevice()) << "reported twice";
    EXPECT_EQ(player_.state(), PlayState::Paused);
    EXPECT_EQ(player_.positionMs(), 100);
    EXPECT_EQ(player_.lengthMs(), 2000);
    EXPECT_FALSE(device().isOpen()) << "the dead device was left open";
    EXPECT_EQ(player_.outputFormat(), AudioFormat{});

    player_.play();
    EXPECT_EQ(player_.state(), PlayState::Playing);
    EXPECT_TRUE(device().isOpen());
    const std::vector<float> resumed = pull(4410);
    // It goes on from the frame after the last one heard, fading in as after a pause.
    EXPECT_LT(std::abs(resumed[0]), std::abs(signal_[2 * 4410]) * 0.05);
    EXPECT_TRUE(sameFrames(slice(resumed, kFadeFrames, 4410 - kFadeFrames),
                           slice(signal_, 4410 + kFadeFrames, 4410 - kFadeFrames)));
    EXPECT_EQ(player_.positionMs(), 200);
}

TEST_F(DeviceLoss, NoticedByPlayWhenNothingWasPlaying)
{
    struct Case {
        const char* what;
        std::int64_t pulledBefore;  // frames played before the device goes
        bool pauseFirst;
        std::int32_t resumeMs;  // where the next play starts: positions are whole milliseconds
    };
    // Past the end, with the fade out of the play before.
    for (const Case& c :
         {Case{"paused", 4410, true, msOf(4410 + kFadeFrames)}, Case{"stopped at the start", 0, false, 0},
          Case{"stopped at the end", kFileFrames + 1000, false, 0}}) {
        SCOPED_TRACE(c.what);
        player_.stop();
        if (c.pulledBefore > 0) {
            player_.play();
            pull(c.pulledBefore);
            player_.pollEnd();
        }
        if (c.pauseFirst) {
            player_.pause();
            pull(1000);
        }
        const std::int32_t before = player_.positionMs();
        device().loseDevice();
        EXPECT_EQ(player_.positionMs(), before);

        player_.play();  // no timer polled the device: play finds it gone and opens another
        EXPECT_EQ(player_.state(), PlayState::Playing);
        EXPECT_FALSE(player_.pollDevice());
        EXPECT_EQ(player_.positionMs(), c.resumeMs);
        const std::vector<float> out = pull(2000);
        const std::int64_t exactFrom = kFadeFrames;  // every start fades in
        const std::int64_t resumeFrame = std::int64_t{c.resumeMs} * kRate / 1000;
        EXPECT_TRUE(sameFrames(slice(out, exactFrom, 2000 - exactFrom),
                               slice(signal_, resumeFrame + exactFrom, 2000 - exactFrom)));
        EXPECT_EQ(player_.positionMs(), c.resumeMs + msOf(2000));
    }
}

TEST_F(DeviceLoss, SeekAndOpenWorkWhileThereIsNoDevice)
{
    player_.play();
    pull(4410);
    device().loseDevice();
    ASSERT_TRUE(player_.pollDevice());

    player_.seek(1500);
    EXPECT_EQ(player_.positionMs(), 1500);
    EXPECT_EQ(player_.state(), PlayState::Paused);
    player_.play();
    const std::vector<float> out = pull(4410);
    EXPECT_TRUE(sameFrames(slice(out, kFadeFrames, 4410 - kFadeFrames),
                           slice(signal_, kRate * 3 / 2 + kFadeFrames, 4410 - kFadeFrames)));

    device().loseDevice();
    ASSERT_TRUE(player_.pollDevice());
    const auto other = dir_ / "other.wav";
    testsupport::writeSound(other, {SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2},
                            testsupport::sine(kRate / 2, 2, kRate, 440.0));
    player_.open(other);
    EXPECT_EQ(player_.state(), PlayState::Stopped);
    EXPECT_EQ(player_.lengthMs(), 500);
    player_.play();
    EXPECT_TRUE(sameFrames(slice(pull(3000), kFadeFrames, 3000 - kFadeFrames),
                           slice(testsupport::readSound(other), kFadeFrames, 3000 - kFadeFrames)));
    EXPECT_EQ(player_.positionMs(), msOf(3000));
}

TEST_F(DeviceLoss, TheNextDeviceMayTakeAnotherFormat)
{
    player_.play();
    pull(kRate / 2);
    device().loseDevice(AudioFormat{48000, 1});
    ASSERT_TRUE(player_.pollDevice());
    EXPECT_EQ(player_.positionMs(), 500);

    player_.play();
    ASSERT_EQ(player_.outputFormat(), (AudioFormat{48000, 1}));
    // Times stay exact at the new rate, and the position goes on from where it was heard.
    pull(4800, 1);
    EXPECT_EQ(player_.positionMs(), 600);
    std::int64_t pulled = 0;
    while (!player_.pollEnd()) {
        ASSERT_LT(pulled, 48000 * 2) << "played past the end";
        pull(4800, 1);
        pulled += 4800;
    }
    EXPECT_EQ(player_.positionMs(), 2000);
    EXPECT_NEAR(static_cast<double>(pulled), 48000 * 1.4, 4800);
}

// A device that takes only another rate or channel count: the player converts, and times stay
// exact in milliseconds of the file. Where the player made the first frames before the device
// opened, for the format it asked for, it makes them again for the one obtained.
TEST(DeviceFormat, APlayerConvertsForADeviceThatTakesOnlyAnotherFormat)
{
    struct Case {
        AudioFormat device;
        bool framesMadeAhead;
    };
    for (const Case& c :
         {Case{{48000, 1}, false}, Case{{22050, 2}, false}, Case{{48000, 1}, true}, Case{{44100, 2}, true}}) {
        SCOPED_TRACE(testing::Message() << c.device.sampleRate << " Hz, " << c.device.channels << " channels"
                                        << (c.framesMadeAhead ? ", frames made ahead" : ""));
        TempDir dir;
        const auto file = dir / "sine.wav";
        testsupport::writeSound(file, {SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2},
                                testsupport::sine(kRate, 2, kRate, 1000.0));
        engine::Player player(std::make_unique<ManualOutput>(c.device, c.framesMadeAhead));
        auto& device = static_cast<ManualOutput&>(player.output());
        player.open(file);
        EXPECT_EQ(player.lengthMs(), 1000);
        player.play();
        ASSERT_EQ(player.outputFormat(), c.device);

        const int rate = c.device.sampleRate;
        const auto channels = static_cast<std::size_t>(c.device.channels);
        std::vector<float> block(static_cast<std::size_t>(rate / 10) * channels);
        std::vector<double> first;  // the first channel of everything played
        std::int64_t pulled = 0;
        for (int i = 0; i < 3; ++i) {
            device.pull(block.data(), static_cast<std::size_t>(rate / 10));
            pulled += rate / 10;
            EXPECT_EQ(player.positionMs(), msOf(pulled, rate));
            for (std::size_t f = 0; f < block.size() / channels; ++f) {
                for (std::size_t ch = 1; ch < channels; ++ch)
                    ASSERT_EQ(block[f * channels + ch], block[f * channels]) << "frame " << f;
                first.push_back(block[f * channels]);
            }
        }
        while (!player.pollEnd()) {
            ASSERT_LT(pulled, 2 * rate) << "played past the end";
            device.pull(block.data(), static_cast<std::size_t>(rate / 10));
            pulled += rate / 10;
            for (std::size_t f = 0; f < block.size() / channels; ++f) first.push_back(block[f * channels]);
        }
        EXPECT_EQ(player.positionMs(), 1000);

        // One second of a 1 kHz tone at its amplitude: 2000 zero crossings at any device rate.
        const auto last = std::find_if(first.rbegin(), first.rend(), [](double v) { return v != 0.0; });
        const auto soundFrames = static_cast<std::int64_t>(first.rend() - last);
        // SDL 2's stream, flushed, keeps back about half a millisecond of the tail when it
        // resamples 44.1 kHz up to 48 kHz (23 frames with SDL 2.26).
        EXPECT_NEAR(static_cast<double>(soundFrames), rate, rate / 1000);
        int crossings = 0;
        for (std::int64_t i = 1; i < soundFrames; ++i) crossings += (first[i - 1] < 0) != (first[i] < 0);
        EXPECT_NEAR(crossings, 2000, 2);
        const double peak = std::abs(*std::max_element(first.begin() + rate / 4, first.begin() + 3 * rate / 4,
                                                       [](double a, double b) { return std::abs(a) < std::abs(b); }));
        EXPECT_NEAR(peak, 0.5, 0.02);

        player.seek(500);
        EXPECT_EQ(player.positionMs(), 500);
        player.play();
        device.pull(block.data(), static_cast<std::size_t>(rate / 10));
        EXPECT_EQ(player.positionMs(), 600);
    }
}

// --- SDL ---

// The ids of this process's open playback devices (SDL numbers them from 2).
std::vector<SDL_AudioDeviceID> openDevices()
{
    std::vector<SDL_AudioDeviceID> ids;
    for (SDL_AudioDeviceID id = 2; id < 64; ++id)
        if (SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED) ids.push_back(id);
    return ids;
}

void pushRemoved(SDL_AudioDeviceID id, bool capture)
{
    SDL_Event event{};
    event.type = SDL_AUDIODEVICEREMOVED;
    event.adevice.which = id;
    event.adevice.iscapture = capture ? 1 : 0;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

TEST(SdlDeviceLoss, ARemovedEventForTheOpenDeviceIsALoss)
{
    TempDir dir;
    const auto file = dir / "tone.wav";
    testsupport::writeSound(file, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2}, testsupport::testSignal(kRate, 2));
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    engine::Player player(engine::makeSdlOutput());
    player.open(file);
    player.play();
    const std::vector<SDL_AudioDeviceID> open = openDevices();
    ASSERT_EQ(open.size(), 1u);
    const SDL_AudioDeviceID id = open.front();

    pushRemoved(id + 1, false);
    pushRemoved(id, true);
    EXPECT_FALSE(player.pollDevice()) << "another device's removal, or a capture device's, was taken for ours";
    EXPECT_EQ(player.state(), PlayState::Playing);

    pushRemoved(id, false);
    EXPECT_TRUE(player.pollDevice());
    EXPECT_EQ(player.state(), PlayState::Paused);
    EXPECT_TRUE(openDevices().empty()) << "the lost device was left open";
    const std::int32_t heard = player.positionMs();

    {
        ScopedEnv none("SDL_AUDIODRIVER", "nonexistent");
        try {
            player.play();
            FAIL() << "played with no device";
        } catch (const automation::RuntimeError& e) {
            EXPECT_EQ(e.number(), automation::err::DeviceUnavailable) << e.description();
        }
        EXPECT_EQ(player.state(), PlayState::Paused);
        EXPECT_EQ(player.positionMs(), heard);
    }
    player.play();
    EXPECT_EQ(player.state(), PlayState::Playing);
    EXPECT_EQ(openDevices().size(), 1u);
    EXPECT_FALSE(player.pollDevice());
}

// SDL's disk driver gives up its device when a write fails, as a backend does when a device is
// unplugged: SDL disables it and queues its removal. /dev/full fails every write.
TEST(SdlDeviceLoss, ADeviceThatFailsIsClosedAndPlayOpensTheNextOne)
{
    TempDir dir;
    const auto file = dir / "tone.wav";
    const auto written = dir / "device.raw";
    testsupport::writeSound(file, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2}, testsupport::testSignal(kRate / 4, 2));
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    engine::Player player(engine::makeSdlOutput());
    player.open(file);
    {
        ScopedEnv output("SDL_DISKAUDIOFILE", "/dev/full");
        player.play();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!player.pollDevice()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the failed device was never reported";
            std::this_thread::sleep_for(5ms);
        }
    }
    EXPECT_EQ(player.state(), PlayState::Paused);
    EXPECT_EQ(player.outputFormat(), AudioFormat{});
    EXPECT_TRUE(openDevices().empty());

    ScopedEnv output("SDL_DISKAUDIOFILE", written.string());
    player.seek(0);
    player.play();
    EXPECT_EQ(player.outputFormat(), (AudioFormat{kRate, 2}));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!player.pollEnd()) {
        ASSERT_FALSE(player.pollDevice());
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "never reached the end";
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(player.positionMs(), 250);
}

}  // namespace
