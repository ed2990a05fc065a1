#pragma once
// The process's table of drives (hostfs::hostDrives()), which the lists, the media control and
// the MPRIS player all read, replaced by a table of the test's own while this lives: every part
// of the program then sees the test's drives, as every part sees the host's when it runs. UI
// thread; make it before the windows and let it go after them.

#include <utility>

#include "hostfs/drives.h"

namespace testsupport {

class ProcessDrives {
public:
    explicit ProcessDrives(hostfs::DriveTable drives) : saved_(std::exchange(hostfs::hostDrives(), std::move(drives)))
    {
    }
    ~ProcessDrives() { hostfs::hostDrives() = std::move(saved_); }
    ProcessDrives(const ProcessDrives&) = delete;
    ProcessDrives& operator=(const ProcessDrives&) = delete;

private:
    hostfs::DriveTable saved_;
};

}  // namespace testsupport
