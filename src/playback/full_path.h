#pragma once
// A file's full path from the file list's directory path and the file's name.

#include <string>

// One backslash between the two: none is added where the directory already ends with one, as a
// drive root ("c:\", in either letter case) does.
std::string fullPath(const std::string& directory, const std::string& fileName);
