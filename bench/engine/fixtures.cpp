/*
 * Streams generated frames to disk through libsndfile, calling sample once a frame in rising order
 * and writing its value to both channels.
 */
#include "fixtures.h"

#include <sndfile.h>

#include <stdexcept>
#include <vector>

namespace bench {

void writeWav(const std::filesystem::path& file, std::int64_t frames,
              const std::function<std::int16_t(std::int64_t)>& sample)
{
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
    // With no handle to ask, a null one yields libsndfile's error for the failed open.
    if (!f) throw std::runtime_error("cannot write " + file.string() + ": " + sf_strerror(nullptr));
    std::vector<short> block(2 * 65536);
    for (std::int64_t done = 0; done < frames;) {
        // The last block is the remainder: 100000 frames go out as 65536, then 34464.
        const std::int64_t n = std::min<std::int64_t>(65536, frames - done);
        for (std::int64_t i = 0; i < n; ++i) block[2 * i] = block[2 * i + 1] = sample(done + i);
        if (sf_writef_short(f, block.data(), n) != n) {
            sf_close(f);
            throw std::runtime_error("short write of " + file.string());
        }
        done += n;
    }
    sf_close(f);
}

}  // namespace bench
