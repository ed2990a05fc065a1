/*
 * Mounts a backing directory through the stallfs program, run as a child process, and steers it
 * over a Unix socket with one line out and one line back for each command. The constructor returns
 * only once that socket accepts a connection, so the methods can send at once. The destructor
 * releases, closes the connection, ends the daemon and waits for it, in that order. Errors in the
 * daemon's replies reach the test as exceptions.
 */
#include "stall_mount.h"

#include "private_mounts.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace fs = std::filesystem;

std::string whyNoStallMount()
{
    // Also the answer when enterPrivateMounts() was never called in this process.
    if (!inPrivateMounts())
        return "stallfs mounts only in a mount namespace of the test's own, which this machine does not let it "
               "make (root, or user namespaces)";
    // Opened only to learn whether it can be; the descriptor is closed again at once.
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return std::string("stallfs needs /dev/fuse, which cannot be opened here (") + std::strerror(errno) + ")";
    ::close(fd);
    // An empty text means that nothing stands in the way.
    return {};
}

// The control socket lies beside the mount point, not in it: for /media/usb it is
// /media/usb.control. It can thus be reached without going through the mounted file system.
StallMount::StallMount(const fs::path& backing, const fs::path& mountPoint, EntryTypes types)
    : mountPoint_(mountPoint), socket_(mountPoint.parent_path() / (mountPoint.filename().string() + ".control"))
{
    fs::create_directories(mountPoint_);
    daemon_ = ::fork();
    if (daemon_ == 0) {
        // The option is passed only for Withheld. It cannot be handed over as a null argument,
        // because execl takes the first null for the end of the list, hence the two calls.
        const char* noTypes = types == EntryTypes::Withheld ? "--no-types" : nullptr;
        if (noTypes)
            ::execl(STALLFS_PROGRAM, "stallfs", noTypes, socket_.c_str(), backing.c_str(), mountPoint_.c_str(),
                    nullptr);
        else
            ::execl(STALLFS_PROGRAM, "stallfs", socket_.c_str(), backing.c_str(), mountPoint_.c_str(), nullptr);
        ::_exit(127);
    }
    // The control socket exists once the kernel speaks to the file system.
    for (int tries = 0; tries < 500 && control_ < 0; ++tries) {
        int status = 0;
        // A daemon that has already exited will not answer any more, so this is reported at once
        // instead of after all 500 tries, which take about 5 s of sleeping.
        if (::waitpid(daemon_, &status, WNOHANG) == daemon_) {
            daemon_ = -1;
            throw std::runtime_error("stallfs could not mount " + mountPoint_.string());
        }
        // A new socket for each try, since one whose connect failed is not reliably usable for
        // another.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            control_ = fd;
        } else {
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (control_ < 0) throw std::runtime_error("stallfs did not answer at " + socket_.string());
}

StallMount::~StallMount()
{
    if (control_ >= 0) {
        // Sent while the connection is still open and the daemon still runs, as it needs both.
        command("release");
        ::close(control_);
    }
    if (daemon_ > 0) {
        ::kill(daemon_, SIGTERM);
        ::waitpid(daemon_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove(socket_, ignored);
}

std::string StallMount::command(const std::string& line)
{
    // The newline ends a command, so line must not contain one itself.
    const std::string sent = line + "\n";
    if (::write(control_, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size()))
        throw std::runtime_error("stallfs: cannot send " + line);
    // Read byte by byte up to the newline, so that nothing belonging to a later reply is taken. A
    // closed connection ends the reply as well, with what has arrived so far.
    std::string reply;
    char c;
    while (::read(control_, &c, 1) == 1 && c != '\n') reply += c;
    // Only a reply that starts with "error" throws; any other is handed to the caller without the
    // newline.
    if (reply.rfind("error", 0) == 0) throw std::runtime_error("stallfs: " + line + ": " + reply);
    return reply;
}

void StallMount::block(const std::string& op, const std::string& prefix) { command("block " + op + " " + prefix); }

void StallMount::delay(const std::string& op, const std::string& prefix, std::chrono::microseconds each)
{
    // The time goes out as a plain count of microseconds: 5 ms for op read under /a is sent as
    // "delay read /a 5000".
    command("delay " + op + " " + prefix + " " + std::to_string(each.count()));
}

void StallMount::fail(const std::string& op, const std::string& prefix, int error)
{
    // error is an errno value sent in decimal, so EIO goes out as 5 on Linux.
    command("fail " + op + " " + prefix + " " + std::to_string(error));
}

void StallMount::pass(const std::string& op, const std::string& prefix) { command("pass " + op + " " + prefix); }

void StallMount::release() { command("release"); }

// stoi throws where the reply does not begin with a number.
int StallMount::blocked(const std::string& op) { return std::stoi(command("blocked " + op)); }

bool StallMount::waitUntilBlocked(const std::string& op, std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    // Every round asks the daemon anew, and the deadline is looked at only after an answer of 0.
    // Even a timeout of zero therefore asks once, and a call that is already blocked gives true.
    while (blocked(op) == 0) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace testsupport
