#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <sndfile.h>

#include "automation/runtime_error.h"
#include "commands.h"
#include "engine/player.h"
#include "engine/source.h"
#include "json_line.h"

namespace probe {

namespace {

constexpr std::int64_t kPullFrames = 65536;

struct SndFileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

// The file's format and length in frames, read before the timed render. A MIDI file's
// length comes from the player once open, so that the SoundFont is loaded only once.
struct FileShape {
    engine::AudioFormat format;
    std::int64_t frames = 0;  // 0 for MIDI
};

FileShape shapeOf(const std::string& file)
{
    engine::SourceContext context;
    if (engine::isMidiFile(file)) return {{context.midiSampleRate(), 2}, 0};
    const auto source = engine::openSource(file, context);
    return {source->format(), source->lengthFrames()};
}

}  // namespace

int renderFile(const std::string& file, const std::string& out, int rate)
{
    const FileShape shape = shapeOf(file);
    const auto start = std::chrono::steady_clock::now();

    // The file's own format unless another rate is asked for; its channels either way.
    // A device that offers only that format: the player converts to it.
    auto output = std::make_unique<engine::ManualOutput>(
        engine::AudioFormat{rate > 0 ? rate : shape.format.sampleRate, shape.format.channels});
    engine::ManualOutput& device = *output;
    engine::Player player(std::move(output));
    player.open(file);
    player.play();
    const engine::AudioFormat format = player.outputFormat();
    const double sourceFrames =
        shape.frames > 0 ? double(shape.frames) : double(player.lengthMs()) * shape.format.sampleRate / 1000.0;
    const auto total = std::int64_t(std::llround(sourceFrames * format.sampleRate / shape.format.sampleRate));

    std::unique_ptr<SNDFILE, SndFileCloser> wav;
    if (out != kDiscard) {
        SF_INFO info{};
        info.samplerate = format.sampleRate;
        info.channels = format.channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        wav.reset(sf_open(out.c_str(), SFM_WRITE, &info));
        if (!wav) {
            JsonLine().text("file", file).text("error", sf_strerror(nullptr)).print();
            return 1;
        }
        // The peak chunk costs a pass over every sample and no reader here needs it.
        sf_command(wav.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    }

    // Large pulls, as an offline renderer would make them, not the device's buffer size.
    std::vector<float> block(kPullFrames * std::size_t(format.channels));
    for (std::int64_t done = 0; done < total;) {
        const auto frames = std::size_t(std::min<std::int64_t>(kPullFrames, total - done));
        device.pull(block.data(), frames);
        if (wav && sf_writef_float(wav.get(), block.data(), sf_count_t(frames)) != sf_count_t(frames)) {
            JsonLine().text("file", file).text("error", sf_strerror(wav.get())).print();
            return 1;
        }
        done += std::int64_t(frames);
    }
    wav.reset();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    JsonLine()
        .text("file", file)
        .text("out", out)
        .integer("rate", format.sampleRate)
        .integer("channels", format.channels)
        .integer("frames", total)
        .number("media_seconds", double(total) / format.sampleRate)
        .number("seconds", seconds)
        .integer("position_ms", player.positionMs())
        .integer("length_ms", player.lengthMs())
        .print();
    return 0;
}

}  // namespace probe
