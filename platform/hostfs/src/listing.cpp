#include "hostfs/listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <cstdint>
#include <memory>
#include <system_error>

#include "automation/runtime_error.h"
#include "hostfs/drives.h"

namespace hostfs {

using automation::RuntimeError;
namespace err = automation::err;

namespace {

constexpr unsigned char foldCase(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// The start of the UTF-8 sequence after the one at i, so that '?' stands for one character.
std::size_t nextCharacter(std::string_view text, std::size_t i)
{
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    return i;
}

bool matchesOne(std::string_view name, std::string_view pattern)
{
    // "*.*" matches every name, dot or none, as it does on hosts with drive letters.
    if (pattern == "*.*") return true;
    std::size_t n = 0, p = 0;
    std::size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            n = nextCharacter(name, n);
            ++p;
        } else if (p < pattern.size() && foldCase(pattern[p]) == foldCase(name[n])) {
            ++n;
            ++p;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<std::string_view> splitPatterns(std::string_view patterns)
{
    std::vector<std::string_view> out;
    while (!patterns.empty()) {
        const std::size_t end = std::min(patterns.find(';'), patterns.size());
        std::string_view one = patterns.substr(0, end);
        patterns.remove_prefix(std::min(end + 1, patterns.size()));
        while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
        while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
        if (!one.empty()) out.push_back(one);
    }
    return out;
}

bool matchesAny(std::string_view name, const std::vector<std::string_view>& patterns)
{
    return std::any_of(patterns.begin(), patterns.end(), [&](std::string_view p) { return matchesOne(name, p); });
}

// The error number for errno, and the host's reason after the standard description
// ("Path/File access error: permission denied").
RuntimeError listingError(int error)
{
    int number = err::PathFileAccessError;
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP: number = err::PathNotFound; break;
    // The volume is there in name only: a medium taken out, a device or server gone.
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ESTALE:
    case ENOTCONN:
    case ECONNABORTED:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ETIMEDOUT: number = err::DeviceUnavailable; break;
    default: break;
    }
    std::string reason = std::error_code(error, std::generic_category()).message();
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return RuntimeError::withDetail(number, reason);
}

// Letters compare without case; names that differ only in case keep one order from run to run.
bool lessFolded(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = foldCase(a[i]), y = foldCase(b[i]);
        if (x != y) return x < y;
    }
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Eight case-folded bytes of name from `from` on as one big-endian number, padded with zeros,
// so that comparing numbers compares those bytes.
std::uint64_t foldedWord(const std::string& name, std::size_t from)
{
    std::uint64_t word = 0;
    for (std::size_t i = from; i < from + 8; ++i) word = word << 8 | (i < name.size() ? foldCase(name[i]) : 0);
    return word;
}

// Sorting a large directory is mostly comparing; the first sixteen folded bytes of each name,
// as two numbers, decide most comparisons without touching the names.
void sortCaseInsensitively(std::vector<std::string>& names)
{
    struct Key {
        std::uint64_t head, tail;
        std::uint32_t index;
    };
    std::vector<Key> keys(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        keys[i] = {foldedWord(names[i], 0), foldedWord(names[i], 8), static_cast<std::uint32_t>(i)};
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.head != b.head) return a.head < b.head;
        if (a.tail != b.tail) return a.tail < b.tail;
        return lessFolded(names[a.index], names[b.index]);
    });
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (const Key& key : keys) sorted.push_back(std::move(names[key.index]));
    names = std::move(sorted);
}

enum class Kind { Directory, File };

// The names found of a folder being read: those sorted already, and those found since.
class FoundNames {
public:
    void add(std::string_view name) { fresh_.emplace_back(name); }
    bool anyFresh() const { return !fresh_.empty(); }

    // Every name found, sorted; sorting the fresh ones alone and merging keeps each telling of a
    // slow listing's progress cheap.
    const std::vector<std::string>& sorted()
    {
        if (fresh_.empty()) return sorted_;
        sortCaseInsensitively(fresh_);
        if (sorted_.empty()) {
            sorted_ = std::move(fresh_);
        } else {
            std::vector<std::string> merged;
            merged.reserve(sorted_.size() + fresh_.size());
            std::merge(std::make_move_iterator(sorted_.begin()), std::make_move_iterator(sorted_.end()),
                       std::make_move_iterator(fresh_.begin()), std::make_move_iterator(fresh_.end()),
                       std::back_inserter(merged), lessFolded);
            sorted_ = std::move(merged);
        }
        fresh_.clear();
        return sorted_;
    }

    static std::vector<std::string> shown(const std::vector<std::string>& hostNames)
    {
        std::vector<std::string> out;
        out.reserve(hostNames.size());
        for (const std::string& name : hostNames) out.push_back(shownName(name));
        return out;
    }

private:
    std::vector<std::string> sorted_;
    std::vector<std::string> fresh_;
};

// Visits the entries of dir that are not hidden and are of the given kind, following links.
// The directory entry's type is trusted where the file system gives one, so that most entries
// cost no stat.
template <typename Accept>
std::vector<std::string> list(const std::filesystem::path& dir, Kind kind, Accept accept,
                              const ListingProgress* progress)
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point nextTelling = Clock::now() + (progress ? progress->first : Clock::duration());
    std::unique_ptr<DIR, int (*)(DIR*)> handle(opendir(dir.c_str()), closedir);
    if (!handle) throw listingError(errno);
    const int fd = dirfd(handle.get());
    FoundNames found;
    bool answered = false, told = false;  // the folder gave an entry; progress was told of it
    for (;;) {
        if (progress && progress->wanted && !progress->wanted()) break;
        // The first telling says the folder answers, even where none of its entries is wanted.
        if (progress && progress->found && (found.anyFresh() || (answered && !told)) && Clock::now() >= nextTelling) {
            progress->found(FoundNames::shown(found.sorted()));
            nextTelling = Clock::now() + progress->every;
            told = true;
        }
        errno = 0;
        const dirent* entry = readdir(handle.get());
        if (!entry) {
            if (errno != 0) throw listingError(errno);
            break;
        }
        answered = true;
        if (entry->d_name[0] == '.') continue;
        const std::string_view name(entry->d_name);
        if (!accept(name)) continue;
        bool wanted;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st;
            wanted = fstatat(fd, entry->d_name, &st, 0) == 0 &&
                     (kind == Kind::Directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
        } else {
            wanted = entry->d_type == (kind == Kind::Directory ? DT_DIR : DT_REG);
        }
        if (wanted) found.add(name);
    }
    return FoundNames::shown(found.sorted());
}

}  // namespace

bool matchesPattern(std::string_view name, std::string_view patterns)
{
    return matchesAny(name, splitPatterns(patterns));
}

std::vector<std::string> listDirectories(const std::filesystem::path& dir)
{
    return list(
        dir, Kind::Directory, [](std::string_view) { return true; }, nullptr);
}

std::vector<std::string> listFiles(const std::filesystem::path& dir, std::string_view patterns)
{
    const std::vector<std::string_view> split = splitPatterns(patterns);
    return list(
        dir, Kind::File, [&](std::string_view name) { return matchesAny(name, split); }, nullptr);
}

std::vector<std::string> listDirectories(const std::filesystem::path& dir, const ListingProgress& progress)
{
    return list(
        dir, Kind::Directory, [](std::string_view) { return true; }, &progress);
}

std::vector<std::string> listFiles(const std::filesystem::path& dir, std::string_view patterns,
                                   const ListingProgress& progress)
{
    const std::vector<std::string_view> split = splitPatterns(patterns);
    return list(
        dir, Kind::File, [&](std::string_view name) { return matchesAny(name, split); }, &progress);
}

// Byte by byte, so that names that are no UTF-8 map as well. Both marks begin with a byte that
// starts a UTF-8 sequence and go on with continuation bytes, so no mark can be found straddling
// what the other direction wrote.
std::string shownName(const std::string& hostName)
{
    // Both marks start with the byte 0xE2: most names hold neither it nor a backslash.
    if (hostName.find_first_of("\\\xE2") == std::string::npos) return hostName;
    std::string out;
    out.reserve(hostName.size() + 8);
    const std::string_view name(hostName);
    for (std::size_t i = 0; i < name.size();) {
        if (name[i] == '\\') {
            out += kBackslashStandIn;
            ++i;
        } else if (name.substr(i).starts_with(kBackslashStandIn) || name.substr(i).starts_with(kLiteralMark)) {
            out += kLiteralMark;
            out += name.substr(i, 3);  // both marks are three bytes
            i += 3;
        } else {
            out += name[i++];
        }
    }
    return out;
}

std::string hostName(std::string_view shownName)
{
    std::string out;
    out.reserve(shownName.size());
    for (std::size_t i = 0; i < shownName.size();) {
        const std::string_view rest = shownName.substr(i);
        if (rest.starts_with(kLiteralMark) &&
            (rest.substr(3).starts_with(kBackslashStandIn) || rest.substr(3).starts_with(kLiteralMark))) {
            out += rest.substr(3, 3);
            i += 6;
        } else if (rest.starts_with(kBackslashStandIn)) {
            out += '\\';
            i += 3;
        } else {
            out += shownName[i++];
        }
    }
    return out;
}

}  // namespace hostfs
