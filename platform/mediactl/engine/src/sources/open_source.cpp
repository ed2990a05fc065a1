// openSource: tells a file's kind by its first bytes, never by its name. The engine's public
// edge for opening: its errors are given as a value (tryOpenSource) or raised (openSource).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "engine/source.h"
#include "file_errors.h"
#include "midi/midi_source.h"
#include "midi/smf.h"
#include "sndfile_source.h"
#include "unique_fd.h"

namespace engine {
namespace {

Result<std::vector<std::uint8_t>> readWhole(int fd, off_t size, const std::filesystem::path& file)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return accessError(file, errno);
        if (got == 0) break;  // the file shrank under us: parse what there is
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

constexpr std::size_t kHeadBytes = 12;

}  // namespace

bool isMidiFile(const std::filesystem::path& file)
{
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::array<std::uint8_t, kHeadBytes> head{};
    const ssize_t got = ::pread(fd.get(), head.data(), head.size(), 0);
    return got > 0 && midi::looksLikeMidi(std::span(head.data(), static_cast<std::size_t>(got)));
}

Result<std::unique_ptr<Source>> tryOpenSource(const std::filesystem::path& file, SourceContext& context)
{
    const std::string name = file.filename().string();
    // Opened without waiting and refused unless regular: a FIFO would hold the UI thread
    // until some writer came, a terminal could become ours, a device never ends.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return accessError(file, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return accessError(file, errno);
    if (!S_ISREG(st.st_mode)) return notARegularFile(file, st.st_mode);
    if (st.st_size == 0) return invalidFormat(name + " is empty");

    std::array<std::uint8_t, kHeadBytes> head{};
    const ssize_t got = ::pread(fd.get(), head.data(), head.size(), 0);
    if (got < 0) return accessError(file, errno);
    if (midi::looksLikeMidi(std::span(head.data(), static_cast<std::size_t>(got)))) {
        if (static_cast<std::uintmax_t>(st.st_size) > midi::kMaxMidiFileSize)
            return invalidFormat(name + " is too large to be a MIDI file");
        const Result<std::vector<std::uint8_t>> bytes = readWhole(fd.get(), st.st_size, file);
        if (!bytes) return bytes.error();
        return midi::openMidiSource(*bytes, name, context);
    }
    return openSndfileSource(std::move(fd), file);
}

std::unique_ptr<Source> openSource(const std::filesystem::path& file, SourceContext& context)
{
    return tryOpenSource(file, context).take();
}

}  // namespace engine
