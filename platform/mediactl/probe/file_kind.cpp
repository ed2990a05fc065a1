#include "file_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <span>

#include "midi/smf.h"

namespace probe {

bool looksLikeMidi(const std::string& file)
{
    // Without waiting, and only a regular file: the player's own open then says what else it is.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    std::array<std::uint8_t, 12> head{};
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const ssize_t got = regular ? ::pread(fd, head.data(), head.size(), 0) : 0;
    ::close(fd);
    return got > 0 && engine::midi::looksLikeMidi(std::span(head.data(), static_cast<std::size_t>(got)));
}

}  // namespace probe
