#include "sndfile_source.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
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

// The file as libsndfile reads it: its bytes through pread, with a size field of the header
// replaced where it states nothing. A WAV whose recording is still going on, or was cut off,
// says 0 (or 0xFFFFFFFF) bytes of data; libsndfile would then play nothing, where the data the
// file holds is what the user wants to hear.
class FileView {
public:
    explicit FileView(int fd) : fd_(fd) { findUnstatedSizes(); }

    static SF_VIRTUAL_IO io()
    {
        SF_VIRTUAL_IO io{};
        io.get_filelen = [](void* self) { return static_cast<FileView*>(self)->length(); };
        io.seek = [](sf_count_t offset, int whence, void* self) {
            return static_cast<FileView*>(self)->seek(offset, whence);
        };
        io.read = [](void* out, sf_count_t bytes, void* self) {
            return static_cast<FileView*>(self)->read(out, bytes);
        };
        io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
        io.tell = [](void* self) { return static_cast<FileView*>(self)->offset_; };
        return io;
    }

    void rewind() { offset_ = 0; }

private:
    struct Patch {
        sf_count_t at = -1;  // offset of a little-endian 32-bit size field, -1 for none
        std::uint32_t value = 0;
    };

    sf_count_t length() const
    {
        struct stat st {};
        return ::fstat(fd_, &st) == 0 ? static_cast<sf_count_t>(st.st_size) : 0;
    }

    sf_count_t seek(sf_count_t offset, int whence)
    {
        const sf_count_t base = whence == SEEK_CUR ? offset_ : whence == SEEK_END ? length() : 0;
        if (base + offset < 0) return -1;
        offset_ = base + offset;
        return offset_;
    }

    sf_count_t read(void* out, sf_count_t bytes)
    {
        auto* to = static_cast<unsigned char*>(out);
        sf_count_t done = 0;
        while (done < bytes) {
            const ssize_t got = ::pread(fd_, to + done, static_cast<std::size_t>(bytes - done), offset_ + done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += got;
        }
        for (const Patch& patch : patches_) overlay(patch, to, done);
        offset_ += done;
        return done;
    }

    // Writes the patch's bytes where they fall inside [offset_, offset_ + bytes).
    void overlay(const Patch& patch, unsigned char* to, sf_count_t bytes) const
    {
        if (patch.at < 0) return;
        for (int i = 0; i < 4; ++i) {
            const sf_count_t at = patch.at + i - offset_;
            if (at >= 0 && at < bytes) to[at] = static_cast<unsigned char>(patch.value >> (8 * i));
        }
    }

    // RIFF/WAVE only: finds the data chunk; a RIFF or data size of 0 or 0xFFFFFFFF is read as
    // what the file holds after it.
    void findUnstatedSizes()
    {
        unsigned char head[12];
        if (::pread(fd_, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
            std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
            return;
        const sf_count_t size = length();
        const auto unstated = [](std::uint32_t v) { return v == 0 || v == 0xFFFFFFFFu; };
        const auto clamp32 = [](sf_count_t v) {
            return static_cast<std::uint32_t>(std::min<sf_count_t>(v, 0xFFFFFFFEu));
        };
        if (unstated(le32(head + 4))) patches_[0] = {4, clamp32(size - 8)};
        // A few hundred chunks at most before the data: a header is small.
        sf_count_t at = 12;
        for (int chunks = 0; chunks < 256 && at + 8 <= size; ++chunks) {
            unsigned char chunk[8];
            if (::pread(fd_, chunk, sizeof chunk, at) != static_cast<ssize_t>(sizeof chunk)) return;
            const std::uint32_t chunkSize = le32(chunk + 4);
            if (std::memcmp(chunk, "data", 4) == 0) {
                if (unstated(chunkSize)) patches_[1] = {at + 4, clamp32(size - at - 8)};
                return;
            }
            at += 8 + chunkSize + (chunkSize & 1);
        }
    }

    static std::uint32_t le32(const unsigned char* b)
    {
        return b[0] | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
    }

    int fd_;
    sf_count_t offset_ = 0;
    std::array<Patch, 2> patches_{};
};

SNDFILE* openView(FileView& view, SF_INFO& info)
{
    view.rewind();
    SF_VIRTUAL_IO io = FileView::io();
    return sf_open_virtual(&io, SFM_READ, &info, &view);
}

// libsndfile's own texts are written for programmers; these say what a user can act on.
std::string reasonFor(int error, const std::string& name)
{
    switch (error) {
    case SF_ERR_UNRECOGNISED_FORMAT: return name + " is not a sound file this program can read";
    case SF_ERR_UNSUPPORTED_ENCODING: return name + " is a sound file whose encoding this program cannot decode";
    default: return name + " is damaged or incomplete (" + sf_error_number(error) + ")";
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
    case SF_FORMAT_AIFF: return true;
    default: return false;
    }
}

bool rawNeedsSwap(SNDFILE* file, const SF_INFO& info)
{
    return readsRawShorts(info) && sf_command(file, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_TRUE;
}

// What the source hands out and how it reads it: a decoder of the same file that differs in
// any of these would fill the caller's buffers with frames of another shape.
struct SampleShape {
    int rate;
    int channels;
    int encoding;  // SF_FORMAT_SUBMASK: PCM_16, FLOAT, VORBIS...
    bool raw;      // read as raw shorts (readsRawShorts)
    bool swap;     // those shorts in the other byte order

    SampleShape(SNDFILE* file, const SF_INFO& info)
        : rate(info.samplerate),
          channels(info.channels),
          encoding(info.format & SF_FORMAT_SUBMASK),
          raw(readsRawShorts(info)),
          swap(rawNeedsSwap(file, info))
    {
    }
    bool operator==(const SampleShape&) const = default;
};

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
    SndfileSource(UniqueFd fd, std::unique_ptr<FileView> view, SndfilePtr file, const SF_INFO& info)
        : fd_(std::move(fd)), view_(std::move(view)), file_(std::move(file)), info_(info), shape_(file_.get(), info)
    {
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
        // Never past the length (a decoder may offer more than its header states, a file may
        // grow): the position stays within what seek and the length say.
        if (lengthKnown_) frames = std::min<std::size_t>(frames, static_cast<std::size_t>(info_.frames - position_));
        if (failed_ || frames == 0) return 0;
        const sf_count_t got =
            shape_.raw ? readRawShorts(out, frames) : sf_readf_float(file_.get(), out, static_cast<sf_count_t>(frames));
        // A short read is either the end or a decoding failure; after a failure the stream
        // stops at the last good frame until a seek moves it.
        const bool shortRead = got < static_cast<sf_count_t>(frames);
        if (shortRead && sf_error(file_.get()) != SF_ERR_NO_ERROR) failed_ = true;
        if (got > 0) position_ += got;
        // A stream that states no length is as long as what has been read of it so far, so
        // that the position never stands past the length.
        if (!lengthKnown_) info_.frames = std::max<std::int64_t>(info_.frames, position_);
        // The data ended before the header said: the file was cut short, or shrank while it
        // played.
        if (shortRead && !failed_ && lengthKnown_) endHere();
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }

    std::int64_t seek(std::int64_t frame) override
    {
        if (rewritten_) return position_;
        frame = std::clamp<std::int64_t>(frame, 0, info_.frames);
        sf_count_t reached = sf_seek(file_.get(), frame, SEEK_SET);
        if (reached < 0 && reopen()) reached = sf_seek(file_.get(), frame, SEEK_SET);
        if (reached < 0) return position_;
        failed_ = false;
        // A confused decoder (a damaged FLAC that grew) may report a place past the length:
        // the position stays within the source, and reads stop there.
        position_ = std::clamp<std::int64_t>(reached, 0, info_.frames);
        return position_;
    }

private:
    sf_count_t readRawShorts(float* out, std::size_t frames)
    {
        const std::size_t channels = static_cast<std::size_t>(info_.channels);
        if (scratch_.size() < frames * channels) scratch_.resize(frames * channels);  // decode thread: may allocate
        const sf_count_t bytes = sf_read_raw(file_.get(), scratch_.data(),
                                             static_cast<sf_count_t>(frames * channels * sizeof(std::uint16_t)));
        const std::size_t got = bytes > 0 ? static_cast<std::size_t>(bytes) / (channels * sizeof(std::uint16_t)) : 0;
        if (shape_.swap)
            shortsToFloats<true>(scratch_.data(), out, got * channels);
        else
            shortsToFloats<false>(scratch_.data(), out, got * channels);
        return static_cast<sf_count_t>(got);
    }

    // A stream that ends before its stated length is, from then on, as long as what it held:
    // both lengths say where it ended (the player takes the length from here).
    void endHere()
    {
        info_.frames = position_;
        lengthKnown_ = true;
    }

    // A decoder that has failed (FLAC that lost sync) may refuse to seek; a fresh one on the
    // same descriptor starts clean. A file rewritten in place as another sound (other rate,
    // channels or samples) is no longer this stream: it ends where it was, for good, and is as
    // long as what it played.
    bool reopen()
    {
        SF_INFO info{};
        SndfilePtr fresh(openView(*view_, info));
        if (!fresh) return false;
        if (!(SampleShape(fresh.get(), info) == shape_)) {
            rewritten_ = true;
            endHere();
            return false;
        }
        sf_command(fresh.get(), SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_FALSE);
        file_ = std::move(fresh);
        position_ = 0;
        return true;
    }

    UniqueFd fd_;  // outlive file_: libsndfile reads through them
    std::unique_ptr<FileView> view_;
    SndfilePtr file_;
    SF_INFO info_;
    const SampleShape shape_;             // as opened; a reopened decoder must give the same
    std::vector<std::uint16_t> scratch_;  // raw shorts, when shape_.raw
    std::int64_t position_ = 0;
    bool failed_ = false;
    bool rewritten_ = false;               // the file became another sound: the stream has ended for good
    bool lengthKnown_ = info_.frames > 0;  // a stream that states no length is read to its end
};

}  // namespace

Result<std::unique_ptr<Source>> openSndfileSource(UniqueFd fd, const std::filesystem::path& file)
{
    const std::string name = file.filename().string();
    auto view = std::make_unique<FileView>(fd.get());
    SF_INFO info{};
    SndfilePtr sf(openView(*view, info));
    if (!sf) return invalidFormat(reasonFor(sf_error(nullptr), name));
    if (info.samplerate <= 0 || info.channels <= 0)
        return invalidFormat(name + " states no sample rate or no channels");
    // Integer samples read as v / 2^(bits-1), exactly, not rescaled to the file's peak.
    sf_command(sf.get(), SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_FALSE);
    if (info.frames < 0 || info.frames == SF_COUNT_MAX) info.frames = 0;
    return std::unique_ptr<Source>(
        std::make_unique<SndfileSource>(std::move(fd), std::move(view), std::move(sf), info));
}

}  // namespace engine
