#pragma once
// Sound files and directory trees made by the tests themselves.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A fresh directory under the system temp folder, removed with everything in it at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// libsndfile major format and subtype, e.g. SF_FORMAT_WAV | SF_FORMAT_PCM_16.
struct SoundSpec {
    int format;
    int sampleRate;
    int channels;
};

// Writes frames interleaved float samples (frames * channels) through libsndfile.
void writeSound(const std::filesystem::path& file, SoundSpec spec, const std::vector<float>& samples);

// A deterministic test signal: a ramp of distinct values per channel, frames long, so that a
// test can tell which frame and channel came out where. Values stay within [-0.9, 0.9]. Written to
// PCM they come back as libsndfile scales them (x 32767 on writing, / 32768 on reading), so
// tests compare with the file as decoded, not with these values.
std::vector<float> testSignal(std::int64_t frames, int channels);

// A sine wave of the given frequency and amplitude.
std::vector<float> sine(std::int64_t frames, int channels, int sampleRate, double hz, double amplitude = 0.5);

// The file's interleaved samples as libsndfile decodes them.
std::vector<float> readSound(const std::filesystem::path& file);

void writeText(const std::filesystem::path& file, const std::string& text);
void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

}  // namespace testsupport
