#pragma once
// A mount namespace of the test process's own, so that a test can mount and unmount volumes
// under /media as a user's desktop does, unseen by the machine: the volumes go when the
// process ends. Root enters one directly; another user through a user namespace in which it is
// root, where the host lets unprivileged users make one.

namespace testsupport {

// Call first in main(), before any thread starts (a process with threads cannot enter a user
// namespace). Makes every mount private to the process and puts an empty tmpfs over /media.
// Returns whether it could; a test that needs it skips otherwise.
bool enterPrivateMounts();

// Whether enterPrivateMounts() succeeded.
bool inPrivateMounts();

}  // namespace testsupport
