// The player on SDL's own drivers: `disk` writes what the device was handed to a file, so a
// test can compare it with the file played; a driver that does not exist shows the error path.
// These run in real time, as a device does.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "automation/runtime_error.h"
#include "engine/player.h"
#include "player/fade_shape.h"
#include "scoped_env.h"
#include "sound_files.h"

namespace {

using testsupport::ScopedEnv;

using namespace std::chrono_literals;
using engine::PlayState;

std::vector<float> readFloats(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// Waits for the end as the UI timer would, for at most a generous while.
testing::AssertionResult playToTheEnd(engine::Player& player)
{
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!player.pollEnd()) {
        if (std::chrono::steady_clock::now() > deadline) return testing::AssertionFailure() << "never reached the end";
        std::this_thread::sleep_for(5ms);
    }
    return testing::AssertionSuccess();
}

TEST(SdlOutput, DiskDriverReceivesTheFilesSamplesUnchanged)
{
    testsupport::TempDir dir;
    const auto file = dir / "tone.wav";
    const auto written = dir / "device.raw";
    testsupport::writeSound(file, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2}, testsupport::testSignal(11025, 2));
    const std::vector<float> expected = testsupport::readSound(file);
    ASSERT_EQ(expected.size(), 2u * 11025);

    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv output("SDL_DISKAUDIOFILE", written.string());
    {
        engine::Player player(engine::makeSdlOutput());
        player.open(file);
        player.play();
        ASSERT_EQ(player.outputFormat(), (engine::AudioFormat{44100, 2}));
        EXPECT_GT(player.output().bufferFrames(), 0u);
        ASSERT_TRUE(playToTheEnd(player));
        EXPECT_EQ(player.state(), PlayState::Stopped);
        EXPECT_EQ(player.positionMs(), 250);
    }  // closing the device completes the file

    const std::vector<float> device = readFloats(written);
    const auto first = std::find_if(device.begin(), device.end(), [](float s) { return s != 0.0f; });
    ASSERT_NE(first, device.end()) << "the device was handed only silence";
    const auto start = first - device.begin();
    ASSERT_EQ(start % 2, 0) << "the sound starts between two channels";
    ASSERT_GE(device.end() - first, static_cast<std::ptrdiff_t>(expected.size()));
    // The start fades in (player_test.cpp checks how): from the fade's end, every sample as
    // the file holds it.
    const auto fade = 2 * static_cast<std::ptrdiff_t>(engine::FadeShape::framesAt(44100));
    const auto [got, want] = std::mismatch(expected.begin() + fade, expected.end(), first + fade);
    EXPECT_EQ(got, expected.end()) << "sample " << (got - expected.begin()) << ": " << *want << ", expected " << *got;
    EXPECT_TRUE(std::all_of(first + static_cast<std::ptrdiff_t>(expected.size()), device.end(),
                            [](float s) { return s == 0.0f; }));
}

// This process's threads whose names begin with prefix, and the times each has slept.
std::vector<long> sleepsOfThreads(const std::string& prefix)
{
    std::vector<long> sleeps;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind(prefix, 0) != 0) continue;
        std::ifstream status(task.path() / "status");
        long count = -1;
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) count = std::stol(line.substr(24));
        sleeps.push_back(count);
    }
    return sleeps;
}

// Waits, for at most a generous while, until done() holds.
template <typename Done>
bool eventually(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Stopped or paused, nothing of the player wakes: SDL's audio thread goes with its device once
// the pause has been heard, and the decode thread sleeps until it is told something. They used
// to wake about 300 times a second for as long as the program ran.
TEST(SdlOutput, StoppedOrPausedNothingWakesAndPlayGoesOn)
{
    testsupport::TempDir dir;
    const auto file = dir / "long.wav";
    testsupport::writeSound(file, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2}, testsupport::testSignal(44100 * 3, 2));
    engine::Player player(engine::makeSdlOutput());
    player.open(file);
    const auto sdlThreads = [] { return sleepsOfThreads("SDLAudio").size(); };
    for (const bool pause : {true, false}) {
        SCOPED_TRACE(pause ? "paused" : "stopped");
        const std::int32_t from = player.positionMs();
        player.play();
        ASSERT_TRUE(eventually([&] { return player.positionMs() > from + 50; })) << "play did not go on";
        if (pause)
            player.pause();
        else
            player.stop();
        EXPECT_TRUE(eventually([&] { return sdlThreads() == 0; })) << "the device's thread runs on";

        const std::vector<long> before = sleepsOfThreads("mellorin-decode");
        ASSERT_EQ(before.size(), 1u);
        std::this_thread::sleep_for(300ms);  // some sixty wake-ups of a 5 ms poll
        EXPECT_LE(sleepsOfThreads("mellorin-decode").at(0) - before[0], 1) << "the decode thread wakes";
    }
}

TEST(SdlOutput, NoDeviceThrows68AndALaterPlayOpensOne)
{
    testsupport::TempDir dir;
    const auto file = dir / "tone.wav";
    testsupport::writeSound(file, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2}, testsupport::testSignal(4410, 2));
    engine::Player player(engine::makeSdlOutput());
    player.open(file);
    {
        ScopedEnv driver("SDL_AUDIODRIVER", "nonexistent");
        try {
            player.play();
            FAIL() << "played on a driver that does not exist";
        } catch (const automation::RuntimeError& e) {
            EXPECT_EQ(e.number(), automation::err::DeviceUnavailable);
            EXPECT_EQ(e.description().rfind("No sound device could be opened: ", 0), 0u) << e.description();
            EXPECT_NE(e.description().find("nonexistent"), std::string::npos) << e.description();
        }
        EXPECT_EQ(player.state(), PlayState::Stopped);
        EXPECT_EQ(player.positionMs(), 0);
        EXPECT_EQ(player.outputFormat(), engine::AudioFormat{});
    }
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    player.play();
    EXPECT_EQ(player.state(), PlayState::Playing);
    EXPECT_EQ(player.outputFormat(), (engine::AudioFormat{44100, 2}));
    player.stop();
    EXPECT_EQ(player.positionMs(), 0);
}

}  // namespace
