#pragma once
// Drive letters over the host's volumes, and the drive form of paths ("c:\home\ann").
//
// On a host without drive letters, c: is the root "/" and the letters from d: go to the volumes
// mounted under /media, /run/media and /mnt, in order of mount point. A directory path is a
// lower-case letter, a colon and a backslash for a root ("c:\"), otherwise the root followed by
// the host directories joined with backslashes and no trailing backslash ("c:\home\ann\Music").
// A host name holding a backslash shows it as kBackslashStandIn and maps back exactly (see
// fs/listing.h for how names that hold the stand-in itself are shown).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fs {

// U+29F5 REVERSE SOLIDUS OPERATOR, in UTF-8.
inline constexpr std::string_view kBackslashStandIn = "\xE2\xA7\xB5";
// U+241B SYMBOL FOR ESCAPE, in UTF-8: put before a stand-in or a mark that the host's name
// itself holds.
inline constexpr std::string_view kLiteralMark = "\xE2\x90\x9B";

struct Drive {
    char letter;                        // 'c' to 'z'
    std::filesystem::path mountPoint;   // host directory of the drive's root
    std::filesystem::path currentDirectory;  // host directory; starts as mountPoint or the cwd

    // "c: [/]": the letter, a colon and the mount point in brackets.
    std::string designation() const;
    // "c:\"
    std::string rootPath() const;
    // Whether the drive's root can be reached now; a volume that went away cannot.
    bool available() const;
};

class DriveTable {
public:
    // The host's volumes as read now; the drive holding the working directory starts there.
    static DriveTable fromHost();
    // The table for a mount list in the form of /proc/self/mounts and a working directory.
    static DriveTable fromMounts(std::string_view mounts, const std::filesystem::path& workingDirectory);
    // A table of the caller's own, for tests: the first drive is the current one unless a drive
    // holds the working directory.
    explicit DriveTable(std::vector<Drive> drives);

    const std::vector<Drive>& drives() const { return drives_; }
    // The drive that holds the process's working directory (c: when none does).
    const Drive& currentDrive() const;

    // The drive a designation or drive path names ("d:", "D: [/media/x]", "d:\music").
    // Error 68 "Device unavailable" when no drive has that letter.
    const Drive& driveOf(std::string_view designationOrPath) const;

    // The drive's current directory in drive form ("c:\home\ann").
    std::string currentDirectory(const Drive& drive) const;

    // Drive form to host path and back. A drive path must start with a known letter and ":\"
    // (either case); otherwise error 76 "Path not found". A host path outside every drive is
    // error 76 too.
    std::filesystem::path toHost(std::string_view drivePath) const;
    std::string fromHost(const std::filesystem::path& hostPath) const;
    // A host path in the drive form of the given drive, which must hold it (error 76 otherwise).
    std::string fromHost(const Drive& drive, const std::filesystem::path& hostPath) const;

private:
    DriveTable(std::vector<Drive> drives, const std::filesystem::path& workingDirectory);

    std::vector<Drive> drives_;
    std::size_t current_ = 0;
};

// The table of the running program, read on first use.
const DriveTable& hostDrives();

}  // namespace fs
