#pragma once
// What the three list controls share: the drive table in use, and where a path text leads.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "automation/runtime_error.h"
#include "fs/drives.h"

namespace forms::detail {

// The table given, or the host's.
std::shared_ptr<const fs::DriveTable> tableOrHost(std::shared_ptr<const fs::DriveTable> drives);

struct Place {
    std::size_t drive;          // index in the table
    std::filesystem::path dir;  // host directory
};

// A directory path ("d:\music") or a drive designation ("d:", "d: [/media/x]"), which stands
// for that drive's current directory. Error 68 for a designation of no drive, 76 for a path that is
// malformed or on no drive.
Place placeOf(const fs::DriveTable& table, const std::string& text);

// Runs listing; a directory that is not found because its whole drive went away is
// error 68 "Device unavailable" rather than 76.
template <typename Listing>
auto listOnDrive(const fs::Drive& drive, Listing&& listing)
{
    try {
        return std::forward<Listing>(listing)();
    } catch (const automation::RuntimeError& e) {
        if (e.number() == automation::err::PathNotFound && !drive.available())
            throw automation::RuntimeError(automation::err::DeviceUnavailable);
        throw;
    }
}

}  // namespace forms::detail
