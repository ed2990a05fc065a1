/*
 * Makes the files tests work on and reads them back: TempDir owns a directory for its lifetime,
 * the generators compute interleaved samples in memory, and writeSound and readSound carry such
 * samples to and from disk through libsndfile. Failures to set up or read a sound throw, while
 * cleaning up ignores errors because it happens in a destructor.
 */
#include "sound_files.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <random>
#include <stdexcept>

#include <sndfile.h>

namespace testsupport {

TempDir::TempDir()
{
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() / ("mellorin-test-" + std::to_string(rd()));
        // False means the name is already taken, and another number is tried. Other failures, such
        // as a missing parent directory, throw from here.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Tests may take read permission away; give it back so everything can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
    // The iterator visits what is inside path_ but not path_ itself, which needs its permissions
    // back too before its entries can be removed.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

void writeSound(const std::filesystem::path& file, SoundSpec spec, const std::vector<float>& samples)
{
    SF_INFO info{};
    info.samplerate = spec.sampleRate;
    info.channels = spec.channels;
    info.format = spec.format;
    SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
    // With no handle to ask, sf_strerror(nullptr) tells why the last open failed.
    if (!f) throw std::runtime_error(std::string("sf_open for writing: ") + sf_strerror(nullptr));
    // Counts whole frames: 7 samples in stereo make 3 frames, and the last sample is not written.
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / spec.channels;
    const sf_count_t written = sf_writef_float(f, samples.data(), frames);
    sf_close(f);
    if (written != frames) throw std::runtime_error("short write of " + file.string());
}

std::vector<float> readSound(const std::filesystem::path& file)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (!f) throw std::runtime_error("cannot read back " + file.string());
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    // Cut to the frames actually decoded, which can be fewer than the header announced.
    samples.resize(static_cast<std::size_t>(sf_readf_float(f, samples.data(), info.frames) * info.channels));
    sf_close(f);
    return samples;
}

std::vector<float> testSignal(std::int64_t frames, int channels)
{
    std::vector<float> samples(static_cast<std::size_t>(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            // Frame 10 of channel 1 gives 70 + 3001 - 29000 = -25929, stored as about -0.791.
            // Steps run from -29000 to 28999, which keeps values within 0.886 of zero. As 7 and
            // 58000 share no factor, a channel repeats a value only after 58000 frames.
            const int step = static_cast<int>((i * 7 + c * 3001) % 58000) - 29000;
            samples[static_cast<std::size_t>(i * channels + c)] = static_cast<float>(step) / 32768.0f;
        }
    return samples;
}

std::vector<float> sine(std::int64_t frames, int channels, int sampleRate, double hz, double amplitude)
{
    std::vector<float> samples(static_cast<std::size_t>(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i) {
        // The product is a double from its first factor on, so i / sampleRate is not cut to a
        // whole number. At 441 Hz and 44100 samples a second, frame 25 is a quarter of a cycle and
        // holds the full amplitude.
        const float v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / sampleRate));
        for (int c = 0; c < channels; ++c) samples[static_cast<std::size_t>(i * channels + c)] = v;
    }
    return samples;
}

void writeText(const std::filesystem::path& file, const std::string& text)
{
    // The temporary stream is closed at the end of this statement, so the text has left its buffer
    // when the function returns. Earlier content of the file is replaced.
    std::ofstream(file, std::ios::binary) << text;
}

void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testsupport
