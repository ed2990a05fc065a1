// The player through a real PulseAudio server of the test's own (a null sink, its monitor
// recorded), playing a file whose samples code their own frame index: what the recording holds
// is exactly which frames were heard, in which order. These run in real time, as a server does;
// the waits only let play go on for a while, and nothing is checked of how long anything took.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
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
    std::int32_t pausedMs = -1;
    std::int32_t stoppedMs = -1;
    std::vector<HeardRun> runs = heardDuring([&] {
        player.open(file_);
        player.play();
        std::this_thread::sleep_for(600ms);
        player.pause();
        std::this_thread::sleep_for(400ms);
        pausedMs = player.positionMs();
        player.play();
        std::this_thread::sleep_for(400ms);
        player.seek(kSeekMs);
        std::this_thread::sleep_for(400ms);
        player.stop();
        std::this_thread::sleep_for(400ms);
        stoppedMs = player.positionMs();
        player.play();
        std::this_thread::sleep_for(300ms);
        player.stop();
        std::this_thread::sleep_for(200ms);
    });
    // The last steps of a fade quantise to codes of frames far past the file's end, which no
    // run of it holds.
    runs.erase(std::remove_if(runs.begin(), runs.end(), [](const HeardRun& run) { return run.last >= 4 * kRate; }),
               runs.end());
    // Play from the first frame; the pause fades out over the frames after the last one heard
    // whole, and play goes on from the frame that fade ended at, fading in (none heard twice,
    // none left out); the seek lands on its own frame; and the play after the stop starts at
    // the first frame, with nothing of what the stream held before.
    ASSERT_EQ(runs.size(), 4u) << describe(runs);
    EXPECT_EQ(runs[0].first, kFadeFrames);
    EXPECT_LE(runs[0].skipped + runs[0].repeated, kMonitorSlack);
    EXPECT_GT(runs[0].last, kRate * 3 / 10) << "the 0.6 s before the pause was hardly played";
    // The resume's fade-in ends exactly where the sink heard it (kFadeFrames), from the frame
    // the fade-out ended at; the last frame heard whole before the pause is the one before the
    // fade-out (its kFadeFrames + 1 frames), or up to kMonitorSlack after it, which the monitor
    // passed on before the sink rewound to take the fade.
    const std::int64_t fadeEnd = runs[1].first - kFadeFrames;
    EXPECT_GE(runs[0].last, fadeEnd - (kFadeFrames + 1) - 1);
    EXPECT_LE(runs[0].last, fadeEnd - (kFadeFrames + 1) - 1 + kMonitorSlack);
    EXPECT_EQ(pausedMs, fadeEnd * 1000 / kRate) << "the position paused is where the fade-out ended";
    EXPECT_GT(runs[1].recordedAt - runs[0].recordedAt - (runs[0].last - runs[0].first), kRate * 3 / 10)
        << "the pause was not heard";
    EXPECT_GT(runs[1].last, kRate * 8 / 10) << "about a second was played before the seek";
    EXPECT_EQ(runs[1].skipped + runs[1].repeated, 0);
    EXPECT_EQ(runs[1].longestGap, 0);
    EXPECT_EQ(runs[2].first, kSeekMs * kRate / 1000 + kFadeFrames);
    EXPECT_GT(runs[2].last, runs[2].first + kRate / 4);
    EXPECT_EQ(runs[2].skipped + runs[2].repeated, 0);
    EXPECT_EQ(runs[2].longestGap, 0);
    EXPECT_EQ(stoppedMs, 0);
    EXPECT_EQ(runs[3].first, kFadeFrames);
    EXPECT_GT(runs[3].last, kRate / 5);
    EXPECT_EQ(runs[3].skipped + runs[3].repeated, 0);
    EXPECT_EQ(player.state(), PlayState::Stopped);
    EXPECT_EQ(player.positionMs(), 0);
}

// Every change of what is heard fades, on the server's stream as on a device: the sink's
// monitor, recorded through a pause and a resume, a seek, a switch to another file and a
// stop of a loud tone, steps from one sample to the next by no more than the tone does itself.
// A cut (a cork where the sink is) steps by a tenth of full scale and more. The fades in are
// checked frame by frame by the test before.
TEST_F(PulseOutputTest, PauseSeekSwitchAndStopFadeWithNoStepLargerThanTheTone)
{
    constexpr double kHz = 441;
    constexpr double kAmplitude = 0.8;
    const auto other = dir_ / "other.wav";
    testsupport::writeSound(file_, {SF_FORMAT_WAV | SF_FORMAT_FLOAT, int(kRate), 2},
                            testsupport::sine(4 * kRate, 2, int(kRate), kHz, kAmplitude));
    testsupport::writeSound(other, {SF_FORMAT_WAV | SF_FORMAT_FLOAT, int(kRate), 2},
                            testsupport::sine(4 * kRate, 2, int(kRate), kHz * 3 / 2, kAmplitude));
    engine::Player player(engine::makePulseOutput());
    std::string why;
    {
        const auto recording = testsupport::MonitorRecording::start(*server_, recorded_, why);
        ASSERT_TRUE(recording) << why;
        player.open(file_);
        player.play();
        const std::vector<std::function<void()>> changes{[&] { player.pause(); },
                                                         [&] { player.play(); },
                                                         [&] { player.seek(1234); },
                                                         [&] {
                                                             player.open(other);
                                                             player.play();
                                                         },
                                                         [&] { player.pause(); },
                                                         [&] { player.play(); },
                                                         [&] { player.stop(); }};
        for (const std::function<void()>& change : changes) {
            std::this_thread::sleep_for(300ms);
            change();
        }
        std::this_thread::sleep_for(200ms);
    }
    const std::vector<std::int16_t> heard = readRaw<std::int16_t>(recorded_);
    // The higher tone's largest step, and a step of quantisation.
    const double ownStep = kAmplitude * 2 * std::sin(std::numbers::pi * kHz * 3 / 2 / double(kRate)) * 32767 + 2;
    std::size_t loud = 0;
    for (std::size_t c = 0; c < 2; ++c) {
        double largest = 0;
        std::size_t at = 0;
        for (std::size_t i = c + 2; i < heard.size(); i += 2) {
            // Out of silence the monitor may leave out the first frames a start mixes again
            // (kMonitorSlack), which the sink played: a step the sink did not make.
            if (heard[i - 2] == 0) continue;
            const double step = std::abs(double(heard[i]) - double(heard[i - 2]));
            if (step > largest) {
                largest = step;
                at = i / 2;
            }
            if (std::abs(heard[i]) > 16000) ++loud;
        }
        EXPECT_LE(largest, ownStep) << "channel " << c << ", frame " << at << " of " << heard.size() / 2;
    }
    EXPECT_GT(loud, std::size_t(kRate)) << "the tone was not heard";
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
