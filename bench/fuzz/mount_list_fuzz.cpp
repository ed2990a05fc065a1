// libFuzzer target: any bytes as a mount list in the form of /proc/self/mounts, the last line as
// the working directory, through DriveTable::fromMounts and the drive form of paths. What must
// hold (a fault traps): the table names c: for "/" and then at most one drive a letter, in order
// of letter, each a distinct volume under /media, /run/media or /mnt in normal form; every root
// and the working directory map to drive paths and back to the same host paths; a drive path
// that leads somewhere keeps leading there once written in drive form again.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "automation/runtime_error.h"
#include "hostfs/drives.h"
#include "host_paths.h"

namespace fs = std::filesystem;

namespace {

void require(bool holds)
{
    if (!holds) __builtin_trap();
}

bool underVolumeFolder(const fs::path& point)
{
    for (const fs::path folder : {"/media", "/run/media", "/mnt"})
        if (hostfs::holds(folder, point)) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t lastLine = text.rfind('\n');
    const std::string_view mounts = lastLine == std::string_view::npos ? text : text.substr(0, lastLine);
    const std::string cwdText(lastLine == std::string_view::npos ? std::string_view() : text.substr(lastLine + 1));
    // No host path holds a NUL.
    const fs::path cwd =
        cwdText.find('\0') == std::string::npos && cwdText.starts_with('/') ? fs::path(cwdText) : fs::path();

    const hostfs::DriveTable table = hostfs::DriveTable::fromMounts(mounts, cwd);
    const auto& drives = table.drives();
    require(!drives.empty() && drives.size() <= 24);
    require(drives[0].letter == 'c' && drives[0].mountPoint == "/");
    std::set<fs::path> points;
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const hostfs::Drive& drive = drives[i];
        require(drive.letter == static_cast<char>('c' + i));
        require(points.insert(drive.mountPoint).second);
        if (i > 0)
            require(underVolumeFolder(drive.mountPoint) &&
                    hostfs::normalHostPath(drive.mountPoint) == drive.mountPoint);
        require(table.toHostPath(drive.rootPath()) == drive.mountPoint);
        require(table.toDrivePath(drive, drive.mountPoint) == drive.rootPath());
        require(&table.driveOf(drive.rootPath()) == &drive);
    }

    if (!cwd.empty()) {
        const fs::path normal = hostfs::normalHostPath(cwd);
        const hostfs::Drive& current = table.currentDrive();
        require(hostfs::holds(current.mountPoint, normal));
        const std::string drivePath = table.toDrivePath(normal);
        require(table.toHostPath(drivePath) == normal);
        require(&table.driveOf(drivePath) == &current);
        require(table.toHostPath(table.currentDirectory(current)) == normal);
    }

    // Each line as a drive path the user might have typed.
    std::size_t start = 0;
    while (start <= mounts.size()) {
        const std::size_t end = std::min(mounts.find('\n', start), mounts.size());
        const std::string_view line = mounts.substr(start, end - start);
        start = end + 1;
        fs::path host;
        try {
            host = table.toHostPath(line);
        } catch (const automation::RuntimeError& e) {
            require(e.number() == automation::err::PathNotFound);
            continue;
        }
        require(host.is_absolute() && hostfs::normalHostPath(host) == host);
        const std::string again = table.toDrivePath(host);
        require(table.toHostPath(again) == host);
    }
    return 0;
}
