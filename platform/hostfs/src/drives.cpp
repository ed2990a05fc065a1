/*
 * Turns a mount list's text into lettered drives and translates paths between the host's form and
 * the drive form against that table. Mount points are read, decoded, sorted and lettered; a later
 * reread merges a fresh list into the table without moving the drives that remain. Both directions
 * of translation compare normalized paths by their components, and name characters are converted
 * one component at a time, so a separator is never confused with a character inside a name. The
 * table always holds at least one drive and its current index stays within it, which the accessors
 * rely on. Failures surface as RuntimeError.
 */
#include "hostfs/drives.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "automation/runtime_error.h"
#include "hostfs/listing.h"
#include "host_paths.h"

namespace hostfs {

using automation::RuntimeError;
namespace err = automation::err;
namespace fs = std::filesystem;

namespace {

// ASCII only and independent of the locale, so the bytes of a UTF-8 character never pass for a
// drive letter.
constexpr char toLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr bool isLetter(char c) { return toLower(c) >= 'a' && toLower(c) <= 'z'; }

// The mount point field of a /proc/self/mounts line, with its octal escapes ("\040" for a space)
// decoded.
std::string decodeMountField(std::string_view field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The bound leaves room for three digits after the backslash. Anything short of a full
        // escape is copied as it stands.
        const bool octal =
            field[i] == '\\' && i + 3 < field.size() &&
            std::all_of(field.begin() + i + 1, field.begin() + i + 4, [](char c) { return c >= '0' && c <= '7'; });
        if (octal) {
            // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. The three digits are then skipped
            // here and the backslash by the loop's own step.
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::vector<fs::path> volumeMountPoints(std::string_view mounts)
{
    static const fs::path volumeFolders[] = {"/media", "/run/media", "/mnt"};
    std::vector<fs::path> found;
    std::istringstream lines{std::string(mounts)};
    for (std::string line; std::getline(lines, line);) {
        // Splitting at whitespace comes before decoding: a space inside a mount point is still
        // "\040" here, and decoded earlier it would cut the field short.
        std::istringstream fields(line);
        std::string device, mountPoint;
        if (!(fields >> device >> mountPoint)) continue;
        const fs::path point = normalHostPath(decodeMountField(mountPoint));
        if (std::any_of(std::begin(volumeFolders), std::end(volumeFolders),
                        [&](const fs::path& folder) { return holds(folder, point); }))
            found.push_back(point);
    }
    // The order decides which volume gets which letter, and reread() searches the result by
    // bisection. Duplicates go because a mount point listed twice must not take two letters.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// The index of the drive whose mount point is the longest that holds hostPath, or -1.
std::ptrdiff_t holdingDrive(const std::vector<Drive>& drives, const fs::path& hostPath)
{
    std::ptrdiff_t best = -1, longest = -1;
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const fs::path mount = normalHostPath(drives[i].mountPoint);
        // Depth counts components: "/" is 1 and "/media/x" is 3, so a file under /media/x belongs
        // to that volume although the root holds it too. On a tie the earlier drive wins.
        const std::ptrdiff_t depth = std::distance(mount.begin(), mount.end());
        if (holds(mount, hostPath) && depth > longest) {
            longest = depth;
            best = static_cast<std::ptrdiff_t>(i);
        }
    }
    return best;
}

std::string readMountList(const fs::path& file)
{
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

RuntimeError pathNotFound(const fs::path& host) { return RuntimeError::withDetail(err::PathNotFound, host.string()); }

fs::path workingDirectory()
{
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    // A working directory that has been removed belongs to no drive.
    return ec ? fs::path() : cwd;
}

}  // namespace

std::string driveNamedBy(std::string_view designationOrPath)
{
    // A space in third place marks a designation, returned whole; "d:\music" gives "d:", and a
    // text of under two characters comes back unchanged.
    const bool designation = designationOrPath.size() > 2 && designationOrPath[2] == ' ';
    return std::string(designation ? designationOrPath : designationOrPath.substr(0, 2));
}

std::string Drive::designation() const { return std::string{letter} + ": [" + mountPoint.string() + "]"; }

std::string Drive::rootPath() const { return std::string{letter} + ":\\"; }

bool Drive::available() const
{
    // With an error code, a volume that cannot be examined counts as unavailable instead of
    // throwing.
    std::error_code ec;
    return fs::is_directory(mountPoint, ec);
}

bool Drive::holds(const fs::path& hostPath) const
{
    return hostfs::holds(normalHostPath(mountPoint), normalHostPath(hostPath));
}

DriveTable DriveTable::readHost()
{
    DriveTable table = fromMountList("/proc/self/mounts", workingDirectory());
    // A working directory the process may not list would fail the first listing of its drive
    // (a removed one already belongs to no drive): that drive starts at its root instead.
    // Opening it tells: reading its entries could wait on a folder that does not answer.
    Drive& current = table.drives_[table.current_];
    if (DIR* dir = ::opendir(current.currentDirectory.c_str()))
        ::closedir(dir);
    else
        current.currentDirectory = current.mountPoint;
    return table;
}

DriveTable DriveTable::fromMounts(std::string_view mounts, const fs::path& workingDirectory)
{
    std::vector<Drive> drives{{'c', "/", "/"}};
    for (const fs::path& point : volumeMountPoints(mounts)) {
        // Letters run from d: to z:, so volumes after the 23rd get none.
        if (drives.back().letter == 'z') break;
        drives.push_back({static_cast<char>(drives.back().letter + 1), point, point});
    }
    DriveTable table(std::move(drives), workingDirectory);
    // By its normal form, as the current drive was chosen: "/../media/x" is on /media/x.
    const fs::path normal = workingDirectory.empty() ? fs::path() : normalHostPath(workingDirectory);
    // The current index is 0 even when no drive holds the directory, hence the test before the
    // directory is stored.
    if (!normal.empty() && holds(table.drives_[table.current_].mountPoint, normal))
        table.drives_[table.current_].currentDirectory = normal;
    return table;
}

DriveTable DriveTable::fromMountList(const fs::path& file, const fs::path& workingDirectory)
{
    DriveTable table = fromMounts(readMountList(file), workingDirectory);
    // Remembering the file is what lets reread() act; tables made in other ways leave this empty.
    table.mountList_ = file;
    return table;
}

bool DriveTable::reread()
{
    if (mountList_.empty()) return false;
    const std::vector<fs::path> mounted = volumeMountPoints(readMountList(mountList_));
    // Kept as a letter, since positions shift when drives come and go.
    const char currentLetter = drives_[current_].letter;
    auto withLetter = [](char letter) { return [letter](const Drive& d) { return d.letter == letter; }; };
    // The predicate refers to the caller's point, so it must not outlive it; withLetter copies its
    // letter instead.
    auto mountedAt = [](const fs::path& point) {
        return [&point](const Drive& d) { return normalHostPath(d.mountPoint) == point; };
    };

    // The first drive, c: at the root, is kept without looking in the list, which names only
    // volumes.
    std::vector<Drive> kept{drives_.front()};
    for (std::size_t i = 1; i < drives_.size(); ++i)
        if (std::binary_search(mounted.begin(), mounted.end(), normalHostPath(drives_[i].mountPoint)))
            kept.push_back(drives_[i]);
    // With d: on /media/a and e: on /media/b, losing the first and gaining /media/c keeps e: where
    // it is and gives d: to the newcomer.
    for (const fs::path& point : mounted) {
        if (std::any_of(kept.begin(), kept.end(), mountedAt(point))) continue;
        char letter = 'd';
        while (letter <= 'z' && std::any_of(kept.begin(), kept.end(), withLetter(letter))) ++letter;
        if (letter > 'z') break;
        kept.push_back({letter, point, point});
    }
    // A reused letter was appended out of order. Sorting puts c: back in front and makes the
    // pairwise comparison below meaningful.
    std::sort(kept.begin(), kept.end(), [](const Drive& a, const Drive& b) { return a.letter < b.letter; });

    // Compared before drives_ is replaced. Current directories do not count as a change.
    const bool same =
        std::equal(kept.begin(), kept.end(), drives_.begin(), drives_.end(),
                   [](const Drive& a, const Drive& b) { return a.letter == b.letter && a.mountPoint == b.mountPoint; });
    drives_ = std::move(kept);
    const auto current = std::find_if(drives_.begin(), drives_.end(), withLetter(currentLetter));
    // If the current drive's volume went away, c: becomes current.
    current_ = current == drives_.end() ? 0 : static_cast<std::size_t>(current - drives_.begin());
    return !same;
}

DriveTable::DriveTable(std::vector<Drive> drives) : DriveTable(std::move(drives), workingDirectory()) {}

DriveTable::DriveTable(std::vector<Drive> drives, const fs::path& workingDirectory) : drives_(std::move(drives))
{
    // An empty table would leave the current index pointing at nothing.
    if (drives_.empty()) throw RuntimeError(err::InvalidArgument, "A drive table needs at least one drive");
    if (workingDirectory.empty()) return;
    const std::ptrdiff_t holding = holdingDrive(drives_, normalHostPath(workingDirectory));
    if (holding >= 0) current_ = static_cast<std::size_t>(holding);
}

const Drive& DriveTable::currentDrive() const { return drives_[current_]; }

const Drive& DriveTable::driveOf(std::string_view designationOrPath) const
{
    // Only the first two characters are looked at, so a bare "d:", a designation and a full path
    // find the same drive. The reference returned points into drives_.
    if (designationOrPath.size() >= 2 && isLetter(designationOrPath[0]) && designationOrPath[1] == ':') {
        const char letter = toLower(designationOrPath[0]);
        for (const Drive& drive : drives_)
            if (drive.letter == letter) return drive;
    }
    throw RuntimeError::withDetail(err::DeviceUnavailable, driveNamedBy(designationOrPath));
}

std::string DriveTable::currentDirectory(const Drive& drive) const
{
    return toDrivePath(drive, drive.currentDirectory);
}

fs::path DriveTable::toHostPath(std::string_view drivePath) const
{
    const RuntimeError notFound = RuntimeError::withDetail(err::PathNotFound, drivePath);
    if (drivePath.size() < 3 || !isLetter(drivePath[0]) || drivePath[1] != ':' || drivePath[2] != '\\') throw notFound;
    const Drive* drive = nullptr;
    for (const Drive& d : drives_)
        if (d.letter == toLower(drivePath[0])) drive = &d;
    if (!drive) throw notFound;

    std::vector<std::string> names;
    std::string_view rest = drivePath.substr(3);
    while (!rest.empty()) {
        // The last component has no backslash after it; both minimums keep the cut within the
        // text.
        const std::size_t end = std::min(rest.find('\\'), rest.size());
        const std::string_view name = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        // No host name holds a slash or a NUL, so such a component names nothing.
        if (name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) throw notFound;
        if (name.empty() || name == ".") continue;
        // ".." stops at the drive's root, as it does at a host root.
        if (name == "..") {
            // The parent is taken by name, without asking the host: "c:\home\ann\..\bob" gives
            // /home/bob, even where ann is a link.
            if (!names.empty()) names.pop_back();
            continue;
        }
        // Decoded only after the split, so a backslash belonging to the host's name does not
        // divide it.
        names.push_back(hostName(name));
    }
    fs::path host = normalHostPath(drive->mountPoint);
    // Appending a name that began with a slash would replace the whole path; the check above rules
    // that out.
    for (const std::string& name : names) host /= name;
    return host;
}

std::string DriveTable::toDrivePath(const fs::path& hostPath) const
{
    const fs::path host = normalHostPath(fs::absolute(hostPath));
    // The deepest mount wins: /media/x/a.mid becomes "d:\a.mid" when d: is /media/x, while the
    // overload taking a drive can express it on c: as "c:\media\x\a.mid".
    const std::ptrdiff_t holding = holdingDrive(drives_, host);
    if (holding < 0) throw pathNotFound(host);
    return toDrivePath(drives_[static_cast<std::size_t>(holding)], host);
}

std::string DriveTable::toDrivePath(const Drive& drive, const fs::path& hostPath) const
{
    const fs::path mount = normalHostPath(drive.mountPoint);
    const fs::path host = normalHostPath(fs::absolute(hostPath));
    if (!holds(mount, host)) throw pathNotFound(host);
    std::string out = drive.rootPath();
    bool first = true;
    for (const fs::path& name : host.lexically_relative(mount)) {
        // The relative path of the mount point itself is ".", which leaves just the root, "c:\".
        if (name == ".") continue;
        // The root already ends in a backslash, so the first name gets none before it.
        if (!first) out += '\\';
        out += shownName(name.string());
        first = false;
    }
    return out;
}

DriveTable& hostDrives()
{
    static DriveTable table = DriveTable::readHost();
    return table;
}

// Close-on-exec keeps the descriptor out of programs this process starts. A failed open leaves -1,
// which the other methods check for.
MountWatch::MountWatch() : fd_(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)) {}

MountWatch::~MountWatch()
{
    if (fd_ >= 0) ::close(fd_);
}

bool MountWatch::changed()
{
    if (fd_ < 0) return false;
    pollfd watched{fd_, POLLPRI, 0};
    // A zero timeout makes poll return at once. An error or no event gives a result other than 1
    // and reads as no change.
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLPRI);
}

}  // namespace hostfs
