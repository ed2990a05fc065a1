#pragma once
// The errors opening a file raises, worded for the user who clicked it.

#include <filesystem>
#include <string>

#include "engine/result.h"

namespace engine {

// 53 for a file that is not there, 75 for one that cannot be read, from the errno of the
// failed call.
Error accessError(const std::filesystem::path& file, int error);

// 75 for what is not a regular file (a folder, a FIFO, a device, a socket), by its st_mode.
Error notARegularFile(const std::filesystem::path& file, unsigned mode);

// 321 "Invalid file format: <reason>".
Error invalidFormat(const std::string& reason);

}  // namespace engine
