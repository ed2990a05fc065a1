// libFuzzer target: any bytes as a file the user clicked, through engine::openSource (libsndfile
// for sound files, the MIDI reader and the real synthesizer for MIDI files), then read and
// sought as the decode thread does; then the same file through the player on the manual output
// (conversion to the device's format, the decode thread, the ring), played, sought and closed.
// A rejection is a RuntimeError; a crash, a sanitizer report, a hang or unbounded memory is a
// fault, and so is a source that breaks its own contract.
//
// Each input goes into a memfd of its own, opened by its /proc path as a file on disk would be:
// nothing the player still holds of one input sees the next.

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
#include "engine/output.h"
#include "engine/player.h"
#include "engine/source.h"

namespace {

// Enough for a few decoder blocks and a seek's worth of MIDI chasing, little enough that an
// input runs in milliseconds.
constexpr std::size_t kFramesPerRead = 512;
constexpr int kReadsEach = 4;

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
    } catch (const automation::RuntimeError&) {
    }
}

// The device pulls frames as the manual output's user does.
void pull(engine::Player& player, std::size_t blocks)
{
    static std::vector<float> block(kFramesPerRead * 2);  // the player asks for stereo
    auto& device = static_cast<engine::ManualOutput&>(player.output());
    for (std::size_t i = 0; i < blocks; ++i) device.pull(block.data(), kFramesPerRead);
}

void play(const std::string& path)
{
    // One player for every input, as the control keeps one for every file.
    static engine::Player player(std::make_unique<engine::ManualOutput>());
    try {
        player.open(path);
        player.play();
        pull(player, kReadsEach);
        player.seek(player.lengthMs() / 2);
        pull(player, kReadsEach);
        if (player.positionMs() < 0 || player.positionMs() > player.lengthMs()) __builtin_trap();
        player.seek(player.lengthMs());
        pull(player, 1);
        player.pollEnd();
    } catch (const automation::RuntimeError&) {
    }
    player.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const InputFile input(data, size);
    openAndRead(input.path());
    play(input.path());
    return 0;
}
