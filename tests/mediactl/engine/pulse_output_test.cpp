// The player through a real PulseAudio server of the test's own (a null sink, its monitor
// recorded), playing a file whose samples code their own frame index: what the recording holds
// is exactly which frames were heard, in which order. These run in real time, as a server does;
// the waits only let play go on for a while, and nothing is checked of how long anything took.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "automation/runtime_error.h"
#include "engine/player.h"
#include "position_code.h"
#include "pulse_null_sink.h"
#include "recorded_sound.h"
#include "scoped_env.h"
#include "sound_files.h"
#include "within.h"

namespace {

using namespace std::chrono_literals;
using engine::PlayState;
using testsupport::describe;
using testsupport::HeardRun;
using testsupport::readRaw;
using testsupport::ScopedEnv;
using testsupport::within10s;

constexpr std::int64_t kRate = 44100;
// What the recording may miss or hear twice where the stream starts or stops: the sink
// rewinds what it had mixed ahead (its block, 10 ms with the silent stream's latency), and its
// monitor, which has passed part of that on already, records the mix again from another point
// (measured: up to 110 frames left out at a start, up to 3 heard again after a pause, 2.5 ms).
// 5 ms: a frame of the old position, or a seek to the wrong place by more, still fails.
constexpr std::int64_t kMonitorSlack = kRate * 5 / 1000;
// Every start and seek fades in (the renderer's), its last frame at full level; what the
// monitor leaves out lies within the fade, so the first frame heard whole is that last frame,
// exactly this many after the first.
constexpr std::int64_t kFadeFrames = kRate * engine::kFadeMs / 1000 - 1;

class PulseOutputTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (const auto missing = testsupport::PulseNullSink::missing()) GTEST_SKIP() << *missing;
        std::string why;
        server_ = testsupport::PulseNullSink::start(dir_ / "pulse", why);
        ASSERT_TRUE(server_) << why;
        serverEnv_.emplace("PULSE_SERVER", server_->address());
        testsupport::writeSound(file_, {SF_FORMAT_WAV | SF_FORMAT_FLOAT, int(kRate), 2},
                                testsupport::positionCoded(4 * kRate));
    }

    // What the sink played while record ran.
    std::vector<HeardRun> heardDuring(const std::function<void()>& record)
    {
        std::string why;
        {
            const auto recording = testsupport::MonitorRecording::start(*server_, recorded_, why);
            if (!recording) ADD_FAILURE() << why;
            record();
        }
        return testsupport::heardRuns(readRaw<std::int16_t>(recorded_), kMonitorSlack);
    }

    testsupport::TempDir dir_;
    std::filesystem::path file_ = dir_ / "coded.wav";
    std::filesystem::path recorded_ = dir_ / "monitor.raw";
    std::unique_ptr<testsupport::PulseNullSink> server_;
    std::optional<ScopedEnv> serverEnv_;
};

TEST_F(PulseOutputTest, PlayPauseSeekAndStopAreHeardFrameByFrame)
{
    constexpr std::int32_t kSeekMs = 2500;
    engine::Player player(engine::makePulseOutput());
    const std::vector<HeardRun> runs = heardDuring([&] {
        player.open(file_);
        player.play();
        std::this_thread::sleep_for(600ms);
        player.pause();
        std::this_thread::sleep_for(400ms);
        player.play();
        std::this_thread::sleep_for(400ms);
        player.seek(kSeekMs);
        std::this_thread::sleep_for(400ms);
        player.stop();
        std::this_thread::sleep_for(400ms);
    });
    // Play from the first frame, the pause a silence inside the same run of frames (none heard
    // twice), the seek landing on its own frame, and nothing after the stop.
    ASSERT_EQ(runs.size(), 2u) << describe(runs);
    EXPECT_EQ(runs[0].first, kFadeFrames);
    EXPECT_LE(runs[0].skipped + runs[0].repeated, kMonitorSlack);
    EXPECT_GT(runs[0].last, kRate * 8 / 10) << "about a second was played before the seek";
    EXPECT_GT(runs[0].longestGap, kRate * 3 / 10) << "the pause was not heard";
    EXPECT_EQ(runs[1].first, kSeekMs * kRate / 1000 + kFadeFrames);
    EXPECT_GT(runs[1].last, runs[1].first + kRate / 4);
    EXPECT_EQ(runs[1].skipped + runs[1].repeated, 0);
    EXPECT_EQ(runs[1].longestGap, 0);
    EXPECT_EQ(player.state(), PlayState::Stopped);
    EXPECT_EQ(player.positionMs(), 0);
}

TEST_F(PulseOutputTest, TheEndIsReachedOnceTheLastFrameIsHeard)
{
    testsupport::writeSound(file_, {SF_FORMAT_WAV | SF_FORMAT_FLOAT, int(kRate), 2},
                            testsupport::positionCoded(kRate / 2));
    engine::Player player(engine::makePulseOutput());
    std::int32_t positionAtEnd = -1;
    const std::vector<HeardRun> runs = heardDuring([&] {
        player.open(file_);
        player.play();
        EXPECT_TRUE(within10s([&] { return player.pollEnd(); }));
        positionAtEnd = player.positionMs();
        // The stream is corked at the end: had the end come early, the rest would not be heard.
        std::this_thread::sleep_for(300ms);
    });
    ASSERT_EQ(runs.size(), 1u) << describe(runs);
    EXPECT_EQ(runs[0].first, kFadeFrames);
    EXPECT_EQ(runs[0].last, kRate / 2 - 1);
    EXPECT_EQ(runs[0].skipped + runs[0].repeated, 0);
    EXPECT_EQ(runs[0].longestGap, 0);
    EXPECT_EQ(positionAtEnd, 500);
    EXPECT_EQ(player.state(), PlayState::Stopped);
}

TEST_F(PulseOutputTest, AServerThatGoesAwayGivesWayToTheNextOutputWherePlayWasHeard)
{
    const auto sdlFile = dir_ / "sdl.raw";
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv written("SDL_DISKAUDIOFILE", sdlFile.string());
    std::vector<std::unique_ptr<engine::Output>> outputs;
    outputs.push_back(engine::makePulseOutput());
    outputs.push_back(engine::makeSdlOutput());
    engine::Player player(engine::makeFallbackOutput(std::move(outputs)));
    player.open(file_);
    player.play();
    ASSERT_TRUE(within10s([&] { return player.positionMs() >= 500; }));
    const std::int64_t heardBefore = player.positionMs();
    server_->kill();
    const auto killed = std::chrono::steady_clock::now();
    // The position timer's polls tell no loss: play goes on through SDL.
    std::error_code error;
    ASSERT_TRUE(within10s([&] {
        EXPECT_FALSE(player.pollDevice()) << "the loss was told though SDL was there";
        return std::filesystem::file_size(sdlFile, error) > 0 && !error;
    }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(player.state(), PlayState::Playing);
    const auto sinceKill =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
    player.stop();

    // The resume on SDL fades in (the renderer's), which scales the codes; then every frame in
    // order, from where the server's stream was heard last, no further than play went on since.
    const std::vector<HeardRun> runs = testsupport::heardRuns(readRaw<float>(sdlFile));
    ASSERT_FALSE(runs.empty());
    const HeardRun& played = runs.back();
    EXPECT_EQ(runs.size(), 1u) << describe(runs);
    EXPECT_GE(played.first, heardBefore * kRate / 1000 + kFadeFrames);
    EXPECT_LE(played.first, (heardBefore + sinceKill.count()) * kRate / 1000 + kFadeFrames);
    EXPECT_GT(played.last, played.first + kRate / 10);
    EXPECT_EQ(played.longestGap, 0);
}

TEST_F(PulseOutputTest, AServerThatGoesAwayWhilePausedGivesWayOnTheNextPlay)
{
    const auto sdlFile = dir_ / "sdl.raw";
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv written("SDL_DISKAUDIOFILE", sdlFile.string());
    std::vector<std::unique_ptr<engine::Output>> outputs;
    outputs.push_back(engine::makePulseOutput());
    outputs.push_back(engine::makeSdlOutput());
    engine::Player player(engine::makeFallbackOutput(std::move(outputs)));
    player.open(file_);
    player.play();
    ASSERT_TRUE(within10s([&] { return player.positionMs() >= 500; }));
    player.pause();
    const std::int64_t paused = player.positionMs();
    server_->kill();
    // The server's socket closes at once; a while of polls tells nothing.
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(player.pollDevice());
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(player.state(), PlayState::Paused);
    EXPECT_EQ(player.positionMs(), paused);
    player.play();
    std::error_code error;
    ASSERT_TRUE(within10s([&] { return std::filesystem::file_size(sdlFile, error) > 0 && !error; }));
    std::this_thread::sleep_for(200ms);
    player.stop();
    // After the resume's fade-in, on from the frame of the millisecond the pause was heard at,
    // exactly.
    const std::vector<HeardRun> runs = testsupport::heardRuns(readRaw<float>(sdlFile));
    ASSERT_FALSE(runs.empty());
    const HeardRun& played = runs.back();
    EXPECT_EQ(runs.size(), 1u) << describe(runs);
    EXPECT_EQ(played.first, paused * kRate / 1000 + kFadeFrames);
    EXPECT_EQ(played.longestGap, 0);
}

TEST_F(PulseOutputTest, AServerThatGoesAwayWithNoOutputBehindItIsTold)
{
    std::vector<std::unique_ptr<engine::Output>> outputs;
    outputs.push_back(engine::makePulseOutput());
    engine::Player player(engine::makeFallbackOutput(std::move(outputs)));
    player.open(file_);
    player.play();
    ASSERT_TRUE(within10s([&] { return player.positionMs() >= 300; }));
    server_->kill();
    ASSERT_TRUE(within10s([&] { return player.pollDevice(); }));
    EXPECT_EQ(player.state(), PlayState::Paused);
    EXPECT_GE(player.positionMs(), 300);
    try {
        player.play();
        ADD_FAILURE() << "played with no server";
    } catch (const automation::RuntimeError& e) {
        EXPECT_EQ(e.number(), automation::err::DeviceUnavailable);
        EXPECT_NE(std::string(e.what()).find("No sound server answered"), std::string::npos) << e.what();
    }
}

// Which output the program's own choice takes, told by the buffer it asks for: the server
// stream's tenth of a second, or SDL's device buffer.
TEST_F(PulseOutputTest, TheProgramsOutputIsTheServerUnlessSdlIsNamed)
{
    struct Case {
        const char* forced;     // MELLORIN_AUDIO_OUTPUT; empty counts as unset
        const char* sdlDriver;  // SDL_AUDIODRIVER; the same
        bool server;
    };
    for (const Case& c :
         {Case{"", "", true}, Case{"", "dummy", false}, Case{"pulse", "dummy", true}, Case{"sdl", "", false}}) {
        SCOPED_TRACE(std::string(c.forced) + " / " + c.sdlDriver);
        ScopedEnv forced("MELLORIN_AUDIO_OUTPUT", c.forced);
        ScopedEnv driver("SDL_AUDIODRIVER", c.sdlDriver);
        engine::Player player(engine::makeSystemOutput());
        player.open(file_);
        player.play();
        EXPECT_EQ(player.output().bufferFrames() >= std::size_t(kRate / 20), c.server)
            << player.output().bufferFrames();
    }
}

TEST(SystemOutput, AnUnknownOutputNameIsAnErrorNamingTheOnesThereAre)
{
    testsupport::TempDir dir;
    testsupport::writeSound(dir / "a.wav", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
                            testsupport::testSignal(4410, 2));
    ScopedEnv forced("MELLORIN_AUDIO_OUTPUT", "alsa");
    engine::Player player(engine::makeSystemOutput());
    player.open(dir / "a.wav");
    try {
        player.play();
        ADD_FAILURE() << "played through an output that is not there";
    } catch (const automation::RuntimeError& e) {
        EXPECT_EQ(e.number(), automation::err::DeviceUnavailable);
        EXPECT_NE(std::string(e.what()).find("pulse, pipewire or sdl"), std::string::npos) << e.what();
    }
}

}  // namespace
