#pragma once
// Sound whose samples say which frame of it they are: left and right hold the frame's index
// in two 16-bit digits, so that a recording of what a sink played (at 16 bits) tells exactly
// which frames were heard, in which order, and where a seek landed. A digit d maps to the
// sample (d - 32768) / 32768, which PulseAudio's float to 16-bit conversion (x 32768, rounded)
// and SDL's float frames both keep exactly; 0 on both channels (silence) codes no frame a test
// plays.

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

inline constexpr std::int64_t kCodeBase = 65536;

// frames stereo frames, interleaved, coding 0, 1, 2...
inline std::vector<float> positionCoded(std::int64_t frames)
{
    std::vector<float> samples(static_cast<std::size_t>(frames) * 2);
    for (std::int64_t f = 0; f < frames; ++f) {
        samples[static_cast<std::size_t>(2 * f)] = static_cast<float>(f / kCodeBase - 32768) / 32768.0f;
        samples[static_cast<std::size_t>(2 * f + 1)] = static_cast<float>(f % kCodeBase - 32768) / 32768.0f;
    }
    return samples;
}

// The frame a pair of 16-bit samples codes, or nothing for silence.
inline std::optional<std::int64_t> codedFrame(std::int16_t left, std::int16_t right)
{
    if (left == 0 && right == 0) return std::nullopt;
    return (std::int64_t{left} + 32768) * kCodeBase + (std::int64_t{right} + 32768);
}

// The same for float samples (SDL's disk driver writes what it was handed).
inline std::optional<std::int64_t> codedFrame(float left, float right)
{
    return codedFrame(static_cast<std::int16_t>(std::lrint(left * 32768.0f)),
                      static_cast<std::int16_t>(std::lrint(right * 32768.0f)));
}

// A stretch of a recording that plays coded frames in order, silence between them allowed.
struct HeardRun {
    std::int64_t first = 0;       // the first frame coded
    std::int64_t last = 0;        // the last
    std::int64_t longestGap = 0;  // the longest silence inside it, in recorded frames
    std::int64_t skipped = 0;     // frames left out inside it (see heardRuns)
    std::int64_t repeated = 0;    // frames heard again inside it
    std::int64_t recordedAt = 0;  // where in the recording it began
};

// The runs heard, in order. A frame up to slack frames after the last one heard, or up to
// slack frames before the next one, goes on with the run, the frames between counted as
// skipped or repeated; any other sample pair that is not silence starts the next run. A run of
// one frame is left out: a fade scales the samples of the frames it bends, which then code
// frames no run goes on from.
template <typename Sample>
std::vector<HeardRun> heardRuns(const std::vector<Sample>& interleaved, std::int64_t slack = 0)
{
    std::vector<HeardRun> runs;
    std::int64_t silentSince = -1;
    for (std::size_t i = 0; i + 1 < interleaved.size(); i += 2) {
        const auto at = static_cast<std::int64_t>(i / 2);
        const std::optional<std::int64_t> frame = codedFrame(interleaved[i], interleaved[i + 1]);
        if (!frame) {
            if (silentSince < 0) silentSince = at;
            continue;
        }
        const std::int64_t step = runs.empty() ? -1 : *frame - runs.back().last;
        if (!runs.empty() && step >= 1 - slack && step <= slack + 1) {
            HeardRun& run = runs.back();
            if (silentSince >= 0) run.longestGap = std::max(run.longestGap, at - silentSince);
            run.skipped += std::max<std::int64_t>(0, step - 1);
            run.repeated += std::max<std::int64_t>(0, 1 - step);
            run.last = *frame;
        } else {
            runs.push_back({*frame, *frame, 0, 0, 0, at});
        }
        silentSince = -1;
    }
    runs.erase(std::remove_if(runs.begin(), runs.end(), [](const HeardRun& run) { return run.first == run.last; }),
               runs.end());
    return runs;
}

}  // namespace testsupport
