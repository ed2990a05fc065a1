#pragma once
// A player on the manual output with a two-second stereo test signal open, for the engine's
// tests (they see the engine's own headers): every pull waits for the decode thread, so that
// what a test hears is exact and comes faster than real time.

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "audio_checks.h"
#include "engine/player.h"
#include "player/fade_shape.h"
#include "sound_files.h"

// What the player's tests share: using this namespace brings the fixture and the names its
// tests use.
namespace testsupport::manual_player {

using engine::ManualOutput;
using engine::PlayState;
using testsupport::allSilent;
using testsupport::sameFrames;
using testsupport::slice;
using testsupport::TempDir;

inline constexpr int kRate = 44100;
inline constexpr std::int64_t kFileFrames = 2 * kRate;  // 2000 ms
// A pause's fade-out and a resume's fade-in, as long as the engine makes them.
inline constexpr std::int64_t kFadeFrames = static_cast<std::int64_t>(engine::FadeShape::framesAt(kRate));

inline std::int32_t msOf(std::int64_t frames, int rate = kRate)
{
    return static_cast<std::int32_t>(frames * 1000 / rate);
}

class Fixture : public ::testing::Test {
protected:
    Fixture()
    {
        writeSound(file_, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2}, testSignal(kFileFrames, 2));
        signal_ = readSound(file_);
        player_.open(file_);
    }

    engine::ManualOutput& device() { return static_cast<engine::ManualOutput&>(player_.output()); }

    // The next frames the device takes, interleaved; a frame the player does not fill stays 7.
    std::vector<float> pull(std::int64_t frames, int channels = 2)
    {
        std::vector<float> out(static_cast<std::size_t>(frames * channels), 7.0f);
        device().pull(out.data(), static_cast<std::size_t>(frames));
        return out;
    }

    TempDir dir_;
    const std::filesystem::path file_ = dir_ / "ramp.wav";
    std::vector<float> signal_;
    engine::Player player_{std::make_unique<engine::ManualOutput>()};
};

}  // namespace testsupport::manual_player
