/*
 * Normalises and compares host paths by their text alone, so links are not followed.
 */
#include "host_paths.h"

namespace hostfs {

std::filesystem::path normalHostPath(const std::filesystem::path& path)
{
    std::filesystem::path normal = path.lexically_normal();
    // "/media/x/" ends in an empty name, which is dropped; "/" has no relative part and stays.
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

bool holds(const std::filesystem::path& folder, const std::filesystem::path& path)
{
    auto f = folder.begin();
    auto p = path.begin();
    for (; f != folder.end(); ++f, ++p)
        if (p == path.end() || *f != *p) return false;
    return true;
}

}  // namespace hostfs
