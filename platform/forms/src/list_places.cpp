#include "list_places.h"

namespace forms::detail {

std::shared_ptr<const fs::DriveTable> tableOrHost(std::shared_ptr<const fs::DriveTable> drives)
{
    if (drives) return drives;
    // The host's table lives as long as the process; share it without owning it.
    return std::shared_ptr<const fs::DriveTable>(std::shared_ptr<void>(), &fs::hostDrives());
}

Place placeOf(const fs::DriveTable& table, const std::string& text)
{
    const bool designation = text.size() >= 2 && text[1] == ':' && (text.size() == 2 || text[2] == ' ');
    // toHost first, so that a malformed path is 76 rather than an unknown drive.
    std::filesystem::path host = designation ? std::filesystem::path() : table.toHost(text);
    const fs::Drive& drive = table.driveOf(text);
    const auto index = static_cast<std::size_t>(&drive - table.drives().data());
    return {index, designation ? drive.currentDirectory : std::move(host)};
}

}  // namespace forms::detail
