#pragma once
// Lexical helpers for host paths, shared by the drive table and the listings.

#include <filesystem>

namespace hostfs {

// The path in lexically normal form without a trailing separator ("/media/x/" -> "/media/x").
std::filesystem::path normalHostPath(const std::filesystem::path& path);

// Whether path is folder or lies beneath it, compared name by name ("/mnt" holds "/mnt/x" but
// not "/mntx"). Both are expected in normal form.
bool holds(const std::filesystem::path& folder, const std::filesystem::path& path);

}  // namespace hostfs
