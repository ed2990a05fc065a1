/*
 * Plain joining of strings, with no look at the disk.
 */
#include "playback/full_path.h"

std::string fullPath(const std::string& directory, const std::string& fileName)
{
    // back() needs a non-empty string; an empty directory gives "\name".
    if (!directory.empty() && directory.back() == '\\') return directory + fileName;
    return directory + '\\' + fileName;
}
