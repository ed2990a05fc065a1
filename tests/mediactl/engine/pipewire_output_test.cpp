// The player through a real PipeWire server of the test's own (pipewire, wireplumber and
// pipewire-pulse under the test's runtime folder, a null sink whose monitor is recorded),
// playing a file whose samples code their own frame index, as pulse_output_test.cpp does for
// PulseAudio. PipeWire has no rewind: what the sink has mixed is heard, so that a pause or a
// seek is heard a quantum late, but never a frame twice or out of order. These run in real
// time; the waits only let play go on for a while, and nothing is checked of how long anything
// took.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/player.h"
#include "pipewire_server.h"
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
// What the monitor's recording may leave out where the stream starts (the part of a quantum
// the monitor had passed on before the stream's first frames were mixed): a frame of the old
// position, or a seek to the wrong place by more, still fails.
constexpr std::int64_t kMonitorSlack = kRate * 5 / 1000;
// Every start and seek fades in (the renderer's), its last frame at full level; what the
// monitor leaves out lies within the fade, so the first frame heard whole is that last frame,
// exactly this many after the first.
constexpr std::int64_t kFadeFrames = kRate * engine::kFadeMs / 1000 - 1;

// The outputs that play to PipeWire.
struct Through {
    const char* name;
    std::unique_ptr<engine::Output> (*make)();
};
void PrintTo(const Through& through, std::ostream* out) { *out << through.name; }
const Through kOutputs[] = {{"pipewire", &engine::makePipeWireOutput},
                            {"pulse through pipewire-pulse", &engine::makePulseOutput}};

class PipeWireServerTest {
protected:
    // Starts the server; false where the packages are missing (why is then set) or it failed.
    bool startServer(std::string& why)
    {
        if (const auto missing = testsupport::PipeWireServer::missing()) {
            why = *missing;
            return false;
        }
        server_ = testsupport::PipeWireServer::start(dir_ / "pipewire", false, why);
        if (!server_) return false;
        pulseEnv_.emplace("PULSE_SERVER", server_->pulseAddress());
        runtimeEnv_.emplace("XDG_RUNTIME_DIR", server_->runtimeDir().string());
        testsupport::writeSound(file_, {SF_FORMAT_WAV | SF_FORMAT_FLOAT, int(kRate), 2},
                                testsupport::positionCoded(4 * kRate));
        return true;
    }

    // What the sink played while record ran.
    std::vector<HeardRun> heardDuring(const std::function<void()>& record)
    {
        std::string why;
        {
            const auto recording = testsupport::MonitorRecording::start(server_->pulseAddress(), recorded_, why);
            if (!recording) ADD_FAILURE() << why;
            record();
        }
        return testsupport::heardRuns(readRaw<std::int16_t>(recorded_), kMonitorSlack);
    }

    testsupport::TempDir dir_;
    std::filesystem::path file_ = dir_ / "coded.wav";
    std::filesystem::path recorded_ = dir_ / "monitor.raw";
    std::unique_ptr<testsupport::PipeWireServer> server_;
    std::optional<ScopedEnv> pulseEnv_, runtimeEnv_;
};

// Skips only where the packages are missing.
#define MELLORIN_START_PIPEWIRE()                                            \
    do {                                                                     \
        std::string why;                                                     \
        if (!startServer(why)) {                                             \
            if (testsupport::PipeWireServer::missing()) GTEST_SKIP() << why; \
            FAIL() << why;                                                   \
        }                                                                    \
    } while (false)

class PipeWireOutputTest : public testing::TestWithParam<Through>, protected PipeWireServerTest {
protected:
    void SetUp() override { MELLORIN_START_PIPEWIRE(); }
};

class PipeWireChoiceTest : public testing::Test, protected PipeWireServerTest {
protected:
    void SetUp() override { MELLORIN_START_PIPEWIRE(); }
};

TEST_P(PipeWireOutputTest, PlayPauseSeekAndStopAreHeardFrameByFrame)
{
    constexpr std::int32_t kSeekMs = 2500;
    engine::Player player(GetParam().make());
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
    // twice or left out), the seek landing on its own frame, and nothing after the stop.
    ASSERT_EQ(runs.size(), 2u) << describe(runs);
    EXPECT_EQ(runs[0].first, kFadeFrames);
    EXPECT_EQ(runs[0].skipped + runs[0].repeated, 0) << describe(runs);
    EXPECT_GT(runs[0].last, kRate * 8 / 10) << "about a second was played before the seek";
    EXPECT_GT(runs[0].longestGap, kRate * 3 / 10) << "the pause was not heard";
    EXPECT_EQ(runs[1].first, kSeekMs * kRate / 1000 + kFadeFrames);
    EXPECT_GT(runs[1].last, runs[1].first + kRate / 4);
    EXPECT_EQ(runs[1].skipped + runs[1].repeated, 0);
    EXPECT_EQ(runs[1].longestGap, 0);
    EXPECT_EQ(player.state(), PlayState::Stopped);
    EXPECT_EQ(player.positionMs(), 0);
}

TEST_P(PipeWireOutputTest, TheEndIsReachedOnceTheLastFrameIsHeard)
{
    testsupport::writeSound(file_, {SF_FORMAT_WAV | SF_FORMAT_FLOAT, int(kRate), 2},
                            testsupport::positionCoded(kRate / 2));
    engine::Player player(GetParam().make());
    std::int32_t positionAtEnd = -1;
    const std::vector<HeardRun> runs = heardDuring([&] {
        player.open(file_);
        player.play();
        EXPECT_TRUE(within10s([&] { return player.pollEnd(); }));
        positionAtEnd = player.positionMs();
        // Had the end come early, the rest would not be heard.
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

TEST_P(PipeWireOutputTest, AServerThatGoesAwayGivesWayToTheNextOutputWherePlayWasHeard)
{
    const auto sdlFile = dir_ / "sdl.raw";
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv written("SDL_DISKAUDIOFILE", sdlFile.string());
    std::vector<std::unique_ptr<engine::Output>> outputs;
    outputs.push_back(GetParam().make());
    outputs.push_back(engine::makeSdlOutput());
    engine::Player player(engine::makeFallbackOutput(std::move(outputs)));
    player.open(file_);
    player.play();
    ASSERT_TRUE(within10s([&] { return player.positionMs() >= 500; }));
    const std::int64_t heardBefore = player.positionMs();
    server_->kill();
    const auto killed = std::chrono::steady_clock::now();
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

    // After the resume's fade-in, every frame in order from where the server's stream was
    // heard last, no further than play went on since.
    const std::vector<HeardRun> runs = testsupport::heardRuns(readRaw<float>(sdlFile));
    ASSERT_FALSE(runs.empty());
    const HeardRun& played = runs.back();
    EXPECT_LE(played.recordedAt - runs.front().recordedAt, kRate / 100) << describe(runs);
    EXPECT_GE(played.first, heardBefore * kRate / 1000);
    EXPECT_LE(played.first, (heardBefore + sinceKill.count()) * kRate / 1000 + kRate / 100);
    EXPECT_GT(played.last, played.first + kRate / 10);
    EXPECT_EQ(played.longestGap, 0);
}

// Which output the program's own choice takes on PipeWire, told by the buffer it asks for:
// PipeWire's steady quantum or PulseAudio's tenth of a second. Unnamed, it is the PulseAudio
// stream through pipewire-pulse, lest a PipeWire with no sink take a silent stream.
TEST_F(PipeWireChoiceTest, TheProgramsOutputIsPulseAudioUnlessPipeWireIsNamed)
{
    const std::size_t pipewireFrames = engine::makePipeWireOutput()->bufferFrames();
    const std::size_t pulseFrames = engine::makePulseOutput()->bufferFrames();
    ASSERT_NE(pipewireFrames, pulseFrames);
    struct Case {
        const char* forced;     // MELLORIN_AUDIO_OUTPUT; empty counts as unset
        const char* sdlDriver;  // SDL_AUDIODRIVER; the same
        std::size_t frames;
    };
    for (const Case& c :
         {Case{"", "", pulseFrames}, Case{"pipewire", "dummy", pipewireFrames}, Case{"pulse", "", pulseFrames}}) {
        SCOPED_TRACE(std::string(c.forced) + " / " + c.sdlDriver);
        ScopedEnv forced("MELLORIN_AUDIO_OUTPUT", c.forced);
        ScopedEnv driver("SDL_AUDIODRIVER", c.sdlDriver);
        engine::Player player(engine::makeSystemOutput());
        player.open(file_);
        player.play();
        EXPECT_EQ(player.output().bufferFrames(), c.frames);
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, PipeWireOutputTest, testing::ValuesIn(kOutputs),
                         [](const testing::TestParamInfo<Through>& info) {
                             std::string name = info.param.name;
                             return name.substr(0, name.find(' '));
                         });

}  // namespace
