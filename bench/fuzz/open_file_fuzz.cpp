// libFuzzer target: any bytes as a file the user clicked, through engine::openSource (libsndfile
// for sound files, the MIDI reader and the real synthesizer for MIDI files), then read, sought
// and converted to the device's format as the decode thread does. A rejection is a
// RuntimeError or a refused conversion; a crash, a sanitizer report, a hang or unbounded memory
// is a fault, and so is a source that breaks its own contract.
//
// Each input goes into a memfd of its own, opened by its /proc path as a file on disk would be.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "automation/runtime_error.h"
#include "engine/source.h"
#include "player/format_converter.h"

namespace {

// Enough for a few decoder blocks and a seek's worth of MIDI chasing, little enough that an
// input runs in milliseconds.
constexpr std::size_t kFramesPerRead = 512;
constexpr int kReadsEach = 4;
// What the player asks the device for (and the manual output grants).
constexpr engine::AudioFormat kDeviceFormat{44100, 2};

// The input as a file; closes it at destruction (what has opened it by path keeps it).
class InputFile {
public:
    InputFile(const std::uint8_t* data, std::size_t size) : fd_(::memfd_create("fuzz-input", MFD_CLOEXEC))
    {
        if (fd_ < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        for (std::size_t done = 0; done < size;) {
            const ssize_t put = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (put <= 0) std::abort();
            done += static_cast<std::size_t>(put);
        }
    }
    ~InputFile() { ::close(fd_); }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

// Reads as the decode thread would; a source may never claim more frames than were asked.
void readSome(engine::Source& source, std::vector<float>& block, std::size_t channels)
{
    for (int i = 0; i < kReadsEach; ++i) {
        const std::size_t got = source.read(block.data(), kFramesPerRead);
        if (got > kFramesPerRead) __builtin_trap();
        if (got == 0) return;
        // Touch every sample handed back, so that uninitialised or out-of-range writes show.
        float sum = 0;
        for (std::size_t s = 0; s < got * channels; ++s) sum += block[s];
        asm volatile("" : : "r"(sum));
    }
}

void seekAndCheck(engine::Source& source, std::int64_t frame)
{
    const std::int64_t reached = source.seek(frame);
    if (reached < 0 || reached > std::max<std::int64_t>(source.lengthFrames(), 0)) __builtin_trap();
}

// Through the conversion the player puts between a source and the device, as the decode thread
// drives it: from the start, then after a seek. A format SDL cannot convert must be refused
// with a reason, never handed to SDL.
void convertSome(engine::Source& source)
{
    auto made = engine::FormatConverter::make(source.format(), kDeviceFormat);
    if (!made) {
        if (made.error().description.empty()) __builtin_trap();
        return;
    }
    const auto converter = std::move(*made);
    std::vector<float> out(kFramesPerRead * static_cast<std::size_t>(kDeviceFormat.channels));
    for (const std::int64_t from : {std::int64_t{0}, source.lengthFrames() / 2}) {
        source.seek(from);
        converter->reset();
        for (int i = 0; i < kReadsEach; ++i) {
            const std::size_t got = converter->produce(source, out.data(), kFramesPerRead);
            if (got > kFramesPerRead) __builtin_trap();
            if (got == 0) break;
        }
    }
}

void openAndRead(const std::string& path)
{
    // Loaded once: the SoundFont takes a second, and the program keeps one per control too.
    static engine::SourceContext context;
    try {
        const auto source = engine::openSource(path, context);
        const engine::AudioFormat format = source->format();
        if (format.sampleRate <= 0 || format.channels <= 0 || source->lengthMs() < 0) __builtin_trap();
        const auto channels = static_cast<std::size_t>(format.channels);
        std::vector<float> block(kFramesPerRead * channels);

        readSome(*source, block, channels);
        const std::int64_t length = source->lengthFrames();
        seekAndCheck(*source, length / 2);
        readSome(*source, block, channels);
        // Past the end and before the start are clamped, and reading on from there is safe.
        seekAndCheck(*source, length + 1000);
        readSome(*source, block, channels);
        seekAndCheck(*source, -1);
        readSome(*source, block, channels);

        convertSome(*source);
    } catch (const automation::RuntimeError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const InputFile input(data, size);
    openAndRead(input.path());
    return 0;
}
