/*
 * Gives the process mounts of its own with an empty tmpfs over /media: a plain mount namespace is
 * tried first, and a user namespace where that is refused. The outcome is kept in one flag, which
 * stays false until the last mount has succeeded.
 */
#include "private_mounts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

namespace testsupport {

namespace {

bool entered = false;

bool writeFile(const char* file, const std::string& text)
{
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// Root of a user namespace of its own, mapped to the user it was.
bool enterUserNamespace()
{
    // Read before unshare, after which the ids read as unmapped until the maps are written.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // The order counts: without privileges the kernel accepts gid_map only once setgroups is
    // denied. For user 1000 the uid_map line is "0 1000 1".
    return writeFile("/proc/self/setgroups", "deny") &&
           writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

}  // namespace

bool enterPrivateMounts()
{
    if (unshare(CLONE_NEWNS) != 0 && !enterUserNamespace()) return false;
    // A new namespace starts with the propagation of the old one, so without this step mounts
    // could still spread to the host.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    entered = mount("mellorin-test", "/media", "tmpfs", 0, "mode=0755") == 0;
    return entered;
}

bool inPrivateMounts() { return entered; }

}  // namespace testsupport
