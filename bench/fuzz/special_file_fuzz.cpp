// libFuzzer target: what stands at a clicked path is not always a plain file. The first byte of
// the input picks what the path is (a FIFO with or without a writer, a device, a folder, a
// socket, a dangling or looping link, or a file that shrinks, grows or is rewritten as another
// sound after it was opened); the rest is what it holds. engine::openSource must refuse every
// one that is no regular file, at once (a wait is a hang here), and a file that changes under an
// open source must still read, seek and end within its contract: never a frame of another shape
// than the source states.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <sndfile.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "automation/runtime_error.h"
#include "engine/source.h"

namespace {

namespace fs = std::filesystem;

enum class Kind : std::uint8_t {
    FifoWithoutWriter,
    FifoWithData,
    LinkToDevZero,
    LinkToDevNull,
    LinkToDevUrandom,
    Folder,
    Socket,
    DanglingLink,
    LinkLoop,
    ShrinksAfterOpen,
    GrowsAfterOpen,
    RewrittenAfterOpen,
    Count,
};

constexpr std::size_t kFramesPerRead = 512;
// Floats after the frames each read asks for that it must leave alone: room for 64 channels
// where the source states fewer.
constexpr std::size_t kGuardFloats = kFramesPerRead * 64;
constexpr float kGuard = -1234.5f;

// A broken contract: says which, for whoever reads the fuzzer's log, and stops there.
[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "special_file_fuzz: %s\n", what);
    __builtin_trap();
}

// A folder of this process's own for the paths, emptied for every input.
const fs::path& scratch()
{
    static const fs::path dir = [] {
        char name[] = "/tmp/special-file-fuzz-XXXXXX";
        if (!::mkdtemp(name)) std::abort();
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(scratch(), ec);
        });
        return fs::path(name);
    }();
    return dir;
}

void writeFile(const fs::path& file, const std::uint8_t* data, std::size_t size)
{
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) std::abort();
    if (size && std::fwrite(data, 1, size, out) != size) std::abort();
    std::fclose(out);
}

// Reads, seeks and reads on, as the decode thread would; a source may never hand back more
// frames than asked, write past the frames asked for (libsndfile is not instrumented, so guard
// floats show it), change its format, nor reach a frame beyond its length.
void exercise(engine::Source& source)
{
    const engine::AudioFormat format = source.format();
    const auto channels = static_cast<std::size_t>(format.channels);
    std::vector<float> block(kFramesPerRead * channels + kGuardFloats);
    for (const std::int64_t to : {std::int64_t{-1}, source.lengthFrames() / 2, source.lengthFrames() + 10}) {
        for (int i = 0; i < 4; ++i) {
            std::fill(block.begin(), block.end(), kGuard);
            const std::size_t got = source.read(block.data(), kFramesPerRead);
            if (got > kFramesPerRead) fault("read handed back more frames than asked");
            if (std::any_of(block.begin() + static_cast<std::ptrdiff_t>(kFramesPerRead * channels), block.end(),
                            [](float v) { return v != kGuard; }))
                fault("read wrote past the frames it was asked for");
            if (!(source.format() == format)) fault("the source's format changed");
            if (got == 0) break;
        }
        const std::int64_t reached = source.seek(to);
        if (reached < 0 || reached > std::max<std::int64_t>(source.lengthFrames(), 0)) {
            std::fprintf(stderr, "seek to %lld reached %lld of %lld\n", static_cast<long long>(to),
                         static_cast<long long>(reached), static_cast<long long>(source.lengthFrames()));
            fault("seek reached a frame outside the source");
        }
        if (source.lengthMs() < 0) fault("negative length");
    }
}

void refused(const fs::path& path, engine::SourceContext& context)
{
    try {
        engine::openSource(path, context);
    } catch (const automation::RuntimeError& e) {
        if (e.number() != automation::err::PathFileAccessError && e.number() != automation::err::FileNotFound)
            fault("refused with another error than 53 or 75");
        return;
    }
    fault("opened what is no regular file");
}

// Writes over file, in place (the open source's descriptor sees it), a second of another sound:
// its container and encoding, rate and channel count picked by choice.
void rewriteAsAnotherSound(const fs::path& file, std::uint8_t choice)
{
    constexpr int kFormats[] = {SF_FORMAT_WAV | SF_FORMAT_PCM_16,  SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                SF_FORMAT_FLAC | SF_FORMAT_PCM_16, SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                                SF_FORMAT_AU | SF_FORMAT_PCM_16,   SF_FORMAT_AIFF | SF_FORMAT_PCM_16};
    constexpr int kRates[] = {8000, 22050, 44100, 48000};
    SF_INFO info{};
    info.format = kFormats[choice % std::size(kFormats)];
    info.samplerate = kRates[choice / std::size(kFormats) % std::size(kRates)];
    info.channels = 1 + choice / (std::size(kFormats) * std::size(kRates)) % 8;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    if (!out) std::abort();
    std::vector<float> samples(static_cast<std::size_t>(info.samplerate * info.channels));
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 200) / 400.0f;
    sf_writef_float(out, samples.data(), info.samplerate);
    sf_close(out);
}

void changedUnderTheSource(const fs::path& path, Kind kind, const std::uint8_t* data, std::size_t size,
                           engine::SourceContext& context)
{
    writeFile(path, data, size);
    try {
        const auto source = engine::openSource(path, context);
        // How much stays (of 255ths), from the last byte; a growing file gets garbage appended;
        // the last byte picks the sound a rewritten file becomes.
        const std::uint8_t last = size ? data[size - 1] : 0;
        const std::size_t keep = size * last / 255;
        if (kind == Kind::RewrittenAfterOpen) {
            // Read a little first, as play does before the user seeks.
            std::vector<float> block(kFramesPerRead * static_cast<std::size_t>(source->format().channels));
            source->read(block.data(), kFramesPerRead);
            rewriteAsAnotherSound(path, last);
        } else if (kind == Kind::ShrinksAfterOpen) {
            fs::resize_file(path, keep);
        } else {
            std::FILE* out = std::fopen(path.c_str(), "ab");
            for (std::size_t i = 0; out && i < keep; ++i) std::fputc(static_cast<int>(i * 37), out);
            if (out) std::fclose(out);
        }
        exercise(*source);
    } catch (const automation::RuntimeError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    // Loaded once: the SoundFont takes a second, and the program keeps one per control too.
    static engine::SourceContext context;
    const auto kind = static_cast<Kind>(data[0] % static_cast<std::uint8_t>(Kind::Count));
    ++data;
    --size;
    std::error_code ec;
    fs::remove_all(scratch() / "clicked.wav", ec);
    const fs::path path = scratch() / "clicked.wav";

    switch (kind) {
    case Kind::FifoWithoutWriter:
        if (::mkfifo(path.c_str(), 0600) != 0) std::abort();
        refused(path, context);
        break;
    case Kind::FifoWithData: {
        if (::mkfifo(path.c_str(), 0600) != 0) std::abort();
        // Held open for reading and writing, so that the data waits in the pipe for a reader.
        const int pipe = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (pipe < 0) std::abort();
        if (size) [[maybe_unused]]
            const ssize_t put = ::write(pipe, data, std::min<std::size_t>(size, 4096));
        refused(path, context);
        ::close(pipe);
        break;
    }
    case Kind::LinkToDevZero:
        fs::create_symlink("/dev/zero", path);
        refused(path, context);
        break;
    case Kind::LinkToDevNull:
        fs::create_symlink("/dev/null", path);
        refused(path, context);
        break;
    case Kind::LinkToDevUrandom:
        fs::create_symlink("/dev/urandom", path);
        refused(path, context);
        break;
    case Kind::Folder:
        fs::create_directory(path);
        writeFile(path / "inside.wav", data, size);
        refused(path, context);
        break;
    case Kind::Socket: {
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (s < 0 || ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) std::abort();
        refused(path, context);
        ::close(s);
        break;
    }
    case Kind::DanglingLink:
        fs::create_symlink(scratch() / "nothing.wav", path);
        refused(path, context);
        break;
    case Kind::LinkLoop:
        fs::create_symlink(path, path);
        refused(path, context);
        break;
    case Kind::ShrinksAfterOpen:
    case Kind::GrowsAfterOpen:
    case Kind::RewrittenAfterOpen: changedUnderTheSource(path, kind, data, size, context); break;
    case Kind::Count: break;
    }
    fs::remove_all(path, ec);
    return 0;
}
