#pragma once
// Sound files the benchmarks make for themselves, written in blocks so that size costs no memory.

#include <cstdint>
#include <filesystem>
#include <functional>

namespace bench {

// A 44.1 kHz stereo 16-bit PCM WAV of frames frames; sample(frame) gives both channels' value.
void writeWav(const std::filesystem::path& file, std::int64_t frames,
              const std::function<std::int16_t(std::int64_t)>& sample);

}  // namespace bench
