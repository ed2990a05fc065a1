#pragma once
// Drive letters over the host's volumes, and the drive form of paths ("c:\home\ann").
//
// On a host without drive letters, c: is the root "/" and the letters from d: go to the volumes
// mounted under /media, /run/media and /mnt, in order of mount point when first read. Read again,
// a drive keeps its letter while its volume stays mounted, and a new volume takes the first free
// letter. A directory path is a
// lower-case letter, a colon and a backslash for a root ("c:\"), otherwise the root followed by
// the host directories joined with backslashes and no trailing backslash ("c:\home\ann\Music").
// A host name holding a backslash shows it as kBackslashStandIn and maps back exactly (see
// hostfs/listing.h for how names that hold the stand-in itself are shown).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform_export.h"

namespace hostfs {

// U+2216 SET MINUS "∖", in UTF-8: the backslash's look-alike in DejaVu Sans, which the lists'
// font (Liberation Sans, for Arial) falls back to; Liberation has none.
inline constexpr std::string_view kBackslashStandIn = "\xE2\x88\x96";
// U+2021 DOUBLE DAGGER "‡", in UTF-8, in Liberation Sans itself: put before a stand-in or a
// mark that the host's name itself holds.
inline constexpr std::string_view kLiteralMark = "\xE2\x80\xA1";

struct PLATFORM_EXPORT Drive {
    char letter;                             // 'c' to 'z'
    std::filesystem::path mountPoint;        // host directory of the drive's root
    std::filesystem::path currentDirectory;  // host directory; starts as mountPoint or the cwd

    // "c: [/]": the letter, a colon and the mount point in brackets.
    std::string designation() const;
    // "c:\"
    std::string rootPath() const;
    // Whether the drive's root can be reached now; a volume that went away cannot. Asks the
    // volume, which may not answer: never on the UI thread (the lists ask on their read threads).
    bool available() const;
    // Whether a host path lies on this drive: at or beneath its mount point, by name.
    bool holds(const std::filesystem::path& hostPath) const;
};

class PLATFORM_EXPORT DriveTable {
public:
    // The host's volumes as read now; the drive holding the working directory starts there.
    static DriveTable readHost();
    // The table for a mount list in the form of /proc/self/mounts and a working directory.
    static DriveTable fromMounts(std::string_view mounts, const std::filesystem::path& workingDirectory);
    // The same, read from a file in that form, which reread() reads again. A file that cannot be
    // read lists no volume.
    static DriveTable fromMountList(const std::filesystem::path& file, const std::filesystem::path& workingDirectory);
    // A table of the caller's own, for tests: the first drive is the current one unless a drive
    // holds the working directory.
    explicit DriveTable(std::vector<Drive> drives);

    // Reads the mount list again, for a table read from one (nothing changes otherwise): drives
    // whose volumes are still mounted keep their letters and current directories, drives whose
    // volumes went away are dropped, and new volumes take the first free letters from d:, in
    // order of mount point. Returns whether the drives changed. References to drives from before
    // may dangle afterwards.
    bool reread();

    const std::vector<Drive>& drives() const { return drives_; }
    // The drive that holds the process's working directory (c: when none does).
    const Drive& currentDrive() const;

    // The drive a designation or drive path names ("d:", "D: [/media/x]", "d:\music").
    // Error 68 "Device unavailable", naming the drive, when no drive has that letter.
    const Drive& driveOf(std::string_view designationOrPath) const;

    // The drive's current directory in drive form ("c:\home\ann").
    std::string currentDirectory(const Drive& drive) const;

    // Drive form to host path and back. A drive path must start with a known letter and ":\"
    // (either case); otherwise error 76 "Path not found: " and the path. A host path outside
    // every drive is error 76 too, naming it.
    std::filesystem::path toHostPath(std::string_view drivePath) const;
    std::string toDrivePath(const std::filesystem::path& hostPath) const;
    // A host path in the drive form of the given drive, which must hold it (error 76 otherwise).
    std::string toDrivePath(const Drive& drive, const std::filesystem::path& hostPath) const;

private:
    DriveTable(std::vector<Drive> drives, const std::filesystem::path& workingDirectory);

    std::vector<Drive> drives_;
    std::size_t current_ = 0;
    std::filesystem::path mountList_;  // empty for a table of the caller's own
};

// How a report names the drive a text names: the designation as given ("d: [/media/x]"), or the
// letter and colon of a drive path ("d:").
PLATFORM_EXPORT std::string driveNamedBy(std::string_view designationOrPath);

// The table of the running program, read on first use. UI thread only.
PLATFORM_EXPORT DriveTable& hostDrives();

// Tells when the host's mount table changes: /proc/self/mountinfo, whose descriptor reports
// POLLPRI once after each change (a QSocketNotifier of the Exception kind hears it).
class PLATFORM_EXPORT MountWatch {
public:
    MountWatch();
    ~MountWatch();
    MountWatch(const MountWatch&) = delete;
    MountWatch& operator=(const MountWatch&) = delete;

    // -1 when the host has no such table.
    int descriptor() const { return fd_; }
    // Whether the table changed since the watch was made or last asked; never blocks.
    bool changed();

private:
    int fd_ = -1;
};

}  // namespace hostfs
