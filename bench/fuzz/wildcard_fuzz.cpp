// libFuzzer target: a file name and a pattern list (the bytes before and after the first NUL)
// through matchesPattern, against a matcher written from its contract: patterns separated by
// ';' with the spaces around each dropped, "*.*" matching every name, '*' any run, '?' one
// character (a UTF-8 sequence), letters A to Z compared without case. A name and pattern of up
// to a few thousand bytes keep libFuzzer's time limit far: a matcher that backtracks without
// bound is a fault as much as a wrong answer (a fault traps).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "hostfs/listing.h"

namespace {

unsigned char folded(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

std::size_t afterCharacter(std::string_view text, std::size_t i)
{
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    return i;
}

// Whether pattern[p..] matches name[n..], over every way of splitting the name; memo holds
// 0 unknown, 1 no, 2 yes for each (p, n).
bool matchesFrom(std::string_view name, std::string_view pattern, std::size_t p, std::size_t n,
                 std::vector<unsigned char>& memo)
{
    unsigned char& known = memo[p * (name.size() + 1) + n];
    if (known) return known == 2;
    bool matched;
    if (p == pattern.size())
        matched = n == name.size();
    else if (pattern[p] == '*')
        matched = matchesFrom(name, pattern, p + 1, n, memo) ||
                  (n < name.size() && matchesFrom(name, pattern, p, n + 1, memo));
    else if (pattern[p] == '?')
        matched = n < name.size() && matchesFrom(name, pattern, p + 1, afterCharacter(name, n), memo);
    else
        matched =
            n < name.size() && folded(pattern[p]) == folded(name[n]) && matchesFrom(name, pattern, p + 1, n + 1, memo);
    known = matched ? 2 : 1;
    return matched;
}

bool matchesOne(std::string_view name, std::string_view pattern)
{
    if (pattern == "*.*") return true;
    std::vector<unsigned char> memo((pattern.size() + 1) * (name.size() + 1), 0);
    return matchesFrom(name, pattern, 0, 0, memo);
}

bool matchesList(std::string_view name, std::string_view patterns)
{
    for (;;) {
        const std::size_t end = patterns.find(';');
        std::string_view one = patterns.substr(0, end);
        while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
        while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
        if (!one.empty() && matchesOne(name, one)) return true;
        if (end == std::string_view::npos) return false;
        patterns.remove_prefix(end + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    if (split == std::string_view::npos) return 0;
    const std::string_view name = input.substr(0, split), patterns = input.substr(split + 1);
    if (hostfs::matchesPattern(name, patterns) != matchesList(name, patterns)) __builtin_trap();
    return 0;
}
