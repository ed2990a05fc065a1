#pragma once
// A stallfs mount (stallfs/stallfs.cpp) for a test: the files of a directory of the test's own,
// seen through a FUSE file system that stalls and crawls on command. Needs /dev/fuse and a mount
// namespace of the process's own; a test without them skips, saying why.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace testsupport {

// Why no stallfs can be mounted here, "" when one can. It is mounted only in a mount namespace
// of the process's own (private_mounts.h: enterPrivateMounts first in main()), so that the
// mounts go with the process and no other on the machine sees them.
std::string whyNoStallMount();

class StallMount {
public:
    enum class EntryTypes { Given, Withheld };

    // Mounts backing at mountPoint (made if missing) and waits until it answers.
    StallMount(const std::filesystem::path& backing, const std::filesystem::path& mountPoint,
               EntryTypes types = EntryTypes::Given);
    // Lets every waiting call go on, then unmounts.
    ~StallMount();
    StallMount(const StallMount&) = delete;
    StallMount& operator=(const StallMount&) = delete;

    const std::filesystem::path& path() const { return mountPoint_; }

    // op is readdir, getattr, open or read; prefix a path inside the mount ("/", "/slow").
    void block(const std::string& op, const std::string& prefix);
    void delay(const std::string& op, const std::string& prefix, std::chrono::microseconds each);
    // Such calls fail with error (an errno), those waiting too.
    void fail(const std::string& op, const std::string& prefix, int error);
    void pass(const std::string& op, const std::string& prefix);
    void release();
    // How many op calls wait now.
    int blocked(const std::string& op);
    // Waits up to timeout until some op call waits; whether one does.
    bool waitUntilBlocked(const std::string& op, std::chrono::milliseconds timeout);

private:
    std::string command(const std::string& line);

    std::filesystem::path mountPoint_;
    std::filesystem::path socket_;
    pid_t daemon_ = -1;
    int control_ = -1;
};

}  // namespace testsupport
