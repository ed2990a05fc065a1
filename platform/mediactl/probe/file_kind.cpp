#include "file_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace probe {

bool looksLikeMidi(const std::string& file)
{
    // Without waiting, and only a regular file: the player's own open then says what else it is.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    char head[12] = {};
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const ssize_t got = regular ? ::pread(fd, head, sizeof head, 0) : 0;
    ::close(fd);
    if (got < static_cast<ssize_t>(sizeof head)) return std::memcmp(head, "MThd", 4) == 0 && got >= 4;
    return std::memcmp(head, "MThd", 4) == 0
        || (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "RMID", 4) == 0);
}

}  // namespace probe
