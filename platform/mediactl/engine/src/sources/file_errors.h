#pragma once
// The errors opening a file raises, worded for the user who clicked it.

#include <filesystem>
#include <string>

#include "engine/result.h"

namespace engine {

// 53 for a file that is not there, 75 for one that cannot be read, from the errno of the
// failed call.
Error accessError(const std::filesystem::path& file, int error);

// 321 "Invalid file format: <reason>".
Error invalidFormat(const std::string& reason);

}  // namespace engine
