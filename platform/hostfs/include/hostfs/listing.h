#pragma once
// Directory listings as the list controls show them: hidden (dot) entries left out, names sorted
// case-insensitively, host names given as shown (see shownName).

#include <chrono>
#include <filesystem>
#include <functional>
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

// What a listing tells while it reads a folder that answers slowly, and what it asks; both are
// called on the listing's own thread.
struct PLATFORM_EXPORT ListingProgress {
    // Asked before each entry: a listing no longer wanted stops and returns what it has.
    std::function<bool()> wanted;
    // Every name found so far, sorted and shown as the listing's result is: first once `first`
    // has passed since the listing began and the folder gave an entry (wanted or not), then at
    // most every `every`, each time names were found since; a listing that ends sooner tells
    // nothing this way.
    std::function<void(std::vector<std::string> soFar)> found;
    std::chrono::milliseconds first{50};
    std::chrono::milliseconds every{250};
};

// listDirectories and listFiles telling their progress.
PLATFORM_EXPORT std::vector<std::string> listDirectories(const std::filesystem::path& dir,
                                                         const ListingProgress& progress);
PLATFORM_EXPORT std::vector<std::string> listFiles(const std::filesystem::path& dir, std::string_view patterns,
                                                   const ListingProgress& progress);

// A host name as the lists show it, and back; hostName(shownName(n)) == n for every name.
// A backslash shows as kBackslashStandIn (U+2216 "∖"); a stand-in or a kLiteralMark (U+2021
// "‡") that the host's name holds itself shows with a kLiteralMark before it, so "a\b" shows
// as "a∖b" and a real "a∖b" as "a‡∖b". A mark before anything else is taken as it stands.
PLATFORM_EXPORT std::string shownName(const std::string& hostName);
PLATFORM_EXPORT std::string hostName(std::string_view shownName);

}  // namespace hostfs
