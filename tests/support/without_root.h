#pragma once
// Drops root's right to read everything, for as long as it lives, so that permissions apply to
// the test as to a user (CI runs as root); a no-op for other users.

#include <unistd.h>

#include <cstdlib>

namespace testsupport {

class WithoutRootPrivileges {
public:
    WithoutRootPrivileges()
    {
        if (geteuid() == 0 && seteuid(65534) == 0) dropped_ = true;
    }
    ~WithoutRootPrivileges()
    {
        if (dropped_ && seteuid(0) != 0) std::abort();
    }
    WithoutRootPrivileges(const WithoutRootPrivileges&) = delete;
    WithoutRootPrivileges& operator=(const WithoutRootPrivileges&) = delete;

private:
    bool dropped_ = false;
};

}  // namespace testsupport
