// libFuzzer target: what stands at a clicked path is not always a plain file. The first byte of
// the input picks what the path is (a FIFO with or without a writer, a device, a folder, a
// socket, a dangling or looping link, or a file that shrinks or grows after it was opened); the
// rest is what it holds. engine::openSource must refuse every one that is no regular file, at
// once (a wait is a hang here), and a file that changes under an open source must still read,
// seek and end within its contract.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
    Count,
};

constexpr std::size_t kFramesPerRead = 512;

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
        std::atexit([] { std::error_code ec; fs::remove_all(scratch(), ec); });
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
// frames than asked nor reach a frame beyond its length.
void exercise(engine::Source& source)
{
    const auto channels = static_cast<std::size_t>(source.format().channels);
    std::vector<float> block(kFramesPerRead * channels);
    for (const std::int64_t to : {std::int64_t{-1}, source.lengthFrames() / 2, source.lengthFrames() + 10}) {
        for (int i = 0; i < 4; ++i) {
            const std::size_t got = source.read(block.data(), kFramesPerRead);
            if (got > kFramesPerRead) fault("read handed back more frames than asked");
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

void changedUnderTheSource(const fs::path& path, Kind kind, const std::uint8_t* data, std::size_t size,
                           engine::SourceContext& context)
{
    writeFile(path, data, size);
    try {
        const auto source = engine::openSource(path, context);
        // How much stays (of 255ths), from the last byte; a growing file gets garbage appended.
        const std::size_t keep = size ? size * data[size - 1] / 255 : 0;
        if (kind == Kind::ShrinksAfterOpen) {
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
        if (size) [[maybe_unused]] const ssize_t put = ::write(pipe, data, std::min<std::size_t>(size, 4096));
        refused(path, context);
        ::close(pipe);
        break;
    }
    case Kind::LinkToDevZero: fs::create_symlink("/dev/zero", path); refused(path, context); break;
    case Kind::LinkToDevNull: fs::create_symlink("/dev/null", path); refused(path, context); break;
    case Kind::LinkToDevUrandom: fs::create_symlink("/dev/urandom", path); refused(path, context); break;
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
    case Kind::DanglingLink: fs::create_symlink(scratch() / "nothing.wav", path); refused(path, context); break;
    case Kind::LinkLoop: fs::create_symlink(path, path); refused(path, context); break;
    case Kind::ShrinksAfterOpen:
    case Kind::GrowsAfterOpen: changedUnderTheSource(path, kind, data, size, context); break;
    case Kind::Count: break;
    }
    fs::remove_all(path, ec);
    return 0;
}
