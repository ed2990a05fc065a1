#include "sndfile_source.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "file_errors.h"

namespace engine {
namespace {

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// libsndfile's own texts are written for programmers; these say what a user can act on.
std::string reasonFor(int error, const std::string& name)
{
    switch (error) {
    case SF_ERR_UNRECOGNISED_FORMAT:
        return name + " is not a sound file this program can read";
    case SF_ERR_UNSUPPORTED_ENCODING:
        return name + " is a sound file whose encoding this program cannot decode";
    default:
        return name + " is damaged or incomplete (" + sf_error_number(error) + ")";
    }
}

// 16-bit PCM in a plain container: its raw bytes are the samples. Read raw, they come in one
// system call per block and are widened (and swapped, for the other byte order) in vector
// code, where libsndfile's float read goes in 8 KB pieces through scalar loops. The values are
// the same: v / 2^15 is exact in float.
bool readsRawShorts(const SF_INFO& info)
{
    if ((info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16) return false;
    switch (info.format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
    case SF_FORMAT_AU:
    case SF_FORMAT_AIFF:
        return true;
    default:
        return false;
    }
}

template <bool swap>
void shortsToFloats(const std::uint16_t* in, float* out, std::size_t count)
{
    constexpr float kScale = 1.0f / 32768.0f;
    constexpr std::size_t kLanes = 16;  // a fixed inner count the compiler turns into vector code
    const auto value = [](std::uint16_t u) {
        if constexpr (swap) u = static_cast<std::uint16_t>((u << 8) | (u >> 8));
        return static_cast<float>(static_cast<std::int16_t>(u)) * kScale;
    };
    std::size_t i = 0;
    for (; i + kLanes <= count; i += kLanes)
        for (std::size_t j = 0; j < kLanes; ++j) out[i + j] = value(in[i + j]);
    for (; i < count; ++i) out[i] = value(in[i]);
}

class SndfileSource final : public Source {
public:
    SndfileSource(UniqueFd fd, SndfilePtr file, const SF_INFO& info)
        : fd_(std::move(fd)), file_(std::move(file)), info_(info), raw_(readsRawShorts(info))
    {
        swap_ = raw_ && sf_command(file_.get(), SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_TRUE;
    }

    AudioFormat format() const override { return {info_.samplerate, info_.channels}; }

    std::int64_t lengthFrames() const override { return info_.frames; }

    std::int32_t lengthMs() const override
    {
        const std::int64_t rate = info_.samplerate;
        const std::int64_t ms = info_.frames / rate * 1000 + info_.frames % rate * 1000 / rate;  // floor, no overflow
        return static_cast<std::int32_t>(std::min<std::int64_t>(ms, std::numeric_limits<std::int32_t>::max()));
    }

    std::size_t read(float* out, std::size_t frames) override
    {
        if (failed_ || frames == 0) return 0;
        const sf_count_t got = raw_ ? readRawShorts(out, frames)
                                       : sf_readf_float(file_.get(), out, static_cast<sf_count_t>(frames));
        // A short read is either the end or a decoding failure; after a failure the stream
        // stops at the last good frame until a seek moves it.
        if (got < static_cast<sf_count_t>(frames) && sf_error(file_.get()) != SF_ERR_NO_ERROR) failed_ = true;
        if (got <= 0) return 0;
        position_ += got;
        return static_cast<std::size_t>(got);
    }

    std::int64_t seek(std::int64_t frame) override
    {
        frame = std::clamp<std::int64_t>(frame, 0, info_.frames);
        sf_count_t reached = sf_seek(file_.get(), frame, SEEK_SET);
        if (reached < 0 && reopen()) reached = sf_seek(file_.get(), frame, SEEK_SET);
        if (reached < 0) return position_;
        failed_ = false;
        position_ = reached;
        return reached;
    }

private:
    sf_count_t readRawShorts(float* out, std::size_t frames)
    {
        const std::size_t channels = static_cast<std::size_t>(info_.channels);
        if (scratch_.size() < frames * channels) scratch_.resize(frames * channels);  // decode thread: may allocate
        const sf_count_t bytes = sf_read_raw(file_.get(), scratch_.data(),
                                             static_cast<sf_count_t>(frames * channels * sizeof(std::uint16_t)));
        const std::size_t got = bytes > 0 ? static_cast<std::size_t>(bytes) / (channels * sizeof(std::uint16_t)) : 0;
        if (swap_)
            shortsToFloats<true>(scratch_.data(), out, got * channels);
        else
            shortsToFloats<false>(scratch_.data(), out, got * channels);
        return static_cast<sf_count_t>(got);
    }

    // A decoder that has failed (FLAC that lost sync) may refuse to seek; a fresh one on the
    // same descriptor starts clean.
    bool reopen()
    {
        if (::lseek(fd_.get(), 0, SEEK_SET) != 0) return false;
        SF_INFO info{};
        SndfilePtr fresh(sf_open_fd(fd_.get(), SFM_READ, &info, SF_FALSE));
        if (!fresh) return false;
        sf_command(fresh.get(), SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_FALSE);
        file_ = std::move(fresh);
        position_ = 0;
        return true;
    }

    UniqueFd fd_;  // outlives file_: libsndfile reads through it
    SndfilePtr file_;
    SF_INFO info_;
    bool raw_;                   // read through scratch_ as raw shorts (readsRawShorts)
    bool swap_ = false;          // the raw shorts are in the other byte order
    std::vector<std::uint16_t> scratch_;
    std::int64_t position_ = 0;
    bool failed_ = false;
};

}  // namespace

Result<std::unique_ptr<Source>> openSndfileSource(UniqueFd fd, const std::filesystem::path& file)
{
    const std::string name = file.filename().string();
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) return accessError(file, errno);
    SF_INFO info{};
    SndfilePtr sf(sf_open_fd(fd.get(), SFM_READ, &info, SF_FALSE));
    if (!sf) return invalidFormat(reasonFor(sf_error(nullptr), name));
    if (info.samplerate <= 0 || info.channels <= 0)
        return invalidFormat(name + " states no sample rate or no channels");
    // Integer samples read as v / 2^(bits-1), exactly, not rescaled to the file's peak.
    sf_command(sf.get(), SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_FALSE);
    if (info.frames < 0 || info.frames == SF_COUNT_MAX) info.frames = 0;
    return std::unique_ptr<Source>(std::make_unique<SndfileSource>(std::move(fd), std::move(sf), info));
}

}  // namespace engine
