#pragma once
// Directory listings as the list controls show them: hidden (dot) entries left out, names sorted
// case-insensitively, host names given as shown (see shownName).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform_export.h"

namespace hostfs {

// True when name matches any of the ";"-separated wildcard patterns ("*.mid;*.wav;*.au").
// '*' matches any run of characters, '?' one character; the comparison ignores letter case.
PLATFORM_EXPORT bool matchesPattern(std::string_view name, std::string_view patterns);

// The names of the subdirectories of dir (links to directories included).
// Error 76 "Path not found" when dir does not exist or is no directory, 75 "Path/File access
// error" when it cannot be read (a path too long among them), 68 "Device unavailable" when its
// volume does not answer. The description gives the host's reason after the standard one:
// "Path/File access error: permission denied".
PLATFORM_EXPORT std::vector<std::string> listDirectories(const std::filesystem::path& dir);

// The names of the regular files in dir that match patterns. Errors as listDirectories.
PLATFORM_EXPORT std::vector<std::string> listFiles(const std::filesystem::path& dir, std::string_view patterns);

// A host name as the lists show it, and back; hostName(shownName(n)) == n for every name.
// A backslash shows as kBackslashStandIn (U+29F5 "⧵"); a stand-in or a kLiteralMark (U+241B
// "␛") that the host's name holds itself shows with a kLiteralMark before it, so "a\b" shows
// as "a⧵b" and a real "a⧵b" as "a␛⧵b". A mark before anything else is taken as it stands.
PLATFORM_EXPORT std::string shownName(const std::string& hostName);
PLATFORM_EXPORT std::string hostName(std::string_view shownName);

}  // namespace hostfs
