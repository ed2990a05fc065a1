#pragma once
// Measures on rendered interleaved float audio, for tests that tell sound from silence and
// compare renders.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace testsupport {

// FluidSynth's reverb keeps a constant offset of about 1e-8 in its output, so silence in a MIDI
// render is anything below this.
inline constexpr double kSilence = 1e-6;
// A stretch sounds when its rms stands 40 dB above silence, whatever the SoundFont's loudness.
inline constexpr double kAudible = 100 * kSilence;
// Two renders of the same song differ by traces at note onsets (FluidSynth reuses voice
// objects, and some of their state carries over): up to 2 % of the peak with the test SoundFont,
// less with the General MIDI ones. A wrong program, controller or timing differs by tens of per
// cent.
inline constexpr double kSameRender = 0.03;
inline constexpr double kOtherRender = 0.1;

// Root mean square of frames [from, to) of interleaved audio with channels channels.
inline double rms(const std::vector<float>& audio, int channels, std::int64_t from, std::int64_t to)
{
    const auto begin = static_cast<std::size_t>(std::max<std::int64_t>(from, 0) * channels);
    const auto end = std::min(audio.size(), static_cast<std::size_t>(to * channels));
    if (begin >= end) return 0;
    double sum = 0;
    for (std::size_t i = begin; i < end; ++i) sum += double{audio[i]} * audio[i];
    return std::sqrt(sum / static_cast<double>(end - begin));
}

// Root mean square of one channel over frames [from, to).
inline double channelRms(const std::vector<float>& audio, int channels, int channel, std::int64_t from, std::int64_t to)
{
    const auto frames = static_cast<std::int64_t>(audio.size()) / channels;
    double sum = 0;
    std::int64_t count = 0;
    for (std::int64_t f = std::max<std::int64_t>(from, 0); f < std::min(to, frames); ++f, ++count)
        sum += double{audio[static_cast<std::size_t>(f * channels + channel)]} *
               audio[static_cast<std::size_t>(f * channels + channel)];
    return count ? std::sqrt(sum / static_cast<double>(count)) : 0;
}

inline double peak(const std::vector<float>& audio)
{
    double top = 0;
    for (float s : audio) top = std::max(top, double{std::abs(s)});
    return top;
}

// The largest difference between a's samples from frame aFrom and b's from bFrom, over frames.
inline double maxDifference(const std::vector<float>& a, std::int64_t aFrom, const std::vector<float>& b,
                            std::int64_t bFrom, std::int64_t frames, int channels)
{
    double worst = 0;
    for (std::int64_t i = 0; i < frames * channels; ++i) {
        const auto ai = static_cast<std::size_t>(aFrom * channels + i);
        const auto bi = static_cast<std::size_t>(bFrom * channels + i);
        if (ai >= a.size() || bi >= b.size()) return INFINITY;
        worst = std::max(worst, std::abs(double{a[ai]} - b[bi]));
    }
    return worst;
}

// The first frame at or after from in which any channel reaches above threshold, or -1.
inline std::int64_t firstSound(const std::vector<float>& audio, int channels, double threshold, std::int64_t from = 0)
{
    for (auto i = static_cast<std::size_t>(from * channels); i < audio.size(); ++i)
        if (std::abs(audio[i]) > threshold) return static_cast<std::int64_t>(i) / channels;
    return -1;
}

// Frames [frame, frame + count) of interleaved audio.
inline std::vector<float> slice(const std::vector<float>& samples, std::int64_t frame, std::int64_t count,
                                int channels = 2)
{
    return {samples.begin() + frame * channels, samples.begin() + (frame + count) * channels};
}

// Equal sample for sample; on failure names the first stereo frame that differs.
inline testing::AssertionResult sameFrames(const std::vector<float>& got, const std::vector<float>& expected)
{
    if (got.size() != expected.size())
        return testing::AssertionFailure() << got.size() << " samples, expected " << expected.size();
    const auto [g, e] = std::mismatch(got.begin(), got.end(), expected.begin());
    if (g == got.end()) return testing::AssertionSuccess();
    const auto i = g - got.begin();
    return testing::AssertionFailure() << "frame " << i / 2 << " channel " << i % 2 << ": " << *g << ", expected "
                                       << *e;
}

inline bool allSilent(const std::vector<float>& samples)
{
    return std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
}

}  // namespace testsupport
