// openSource: tells a file's kind by its first bytes, never by its name.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "engine/source.h"
#include "file_errors.h"
#include "sndfile_source.h"
#include "unique_fd.h"

namespace engine {
namespace {

bool isMidi(const std::array<char, 12>& head, ssize_t got)
{
    if (got >= 4 && std::memcmp(head.data(), "MThd", 4) == 0) return true;
    return got >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 && std::memcmp(head.data() + 8, "RMID", 4) == 0;
}

}  // namespace

std::unique_ptr<Source> openSource(const std::filesystem::path& file, SourceContext& context)
{
    (void)context;
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) throw accessError(file, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw accessError(file, errno);
    if (S_ISDIR(st.st_mode)) throw accessError(file, EISDIR);
    if (S_ISREG(st.st_mode) && st.st_size == 0) throw invalidFormat(file.filename().string() + " is empty");

    std::array<char, 12> head{};
    const ssize_t got = ::pread(fd.get(), head.data(), head.size(), 0);
    if (got < 0) throw accessError(file, errno);
    if (isMidi(head, got)) throw invalidFormat("MIDI files cannot be played yet");
    return openSndfileSource(std::move(fd), file);
}

}  // namespace engine
