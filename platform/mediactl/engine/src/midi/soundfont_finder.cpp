/*
 * Turns a SoundFontSearch into an ordered list of existing files, and words the error for when
 * none of them serves. Only fromEnvironment reads the environment; soundFontCandidates works from
 * the record and the disk, so a caller can set fluidDefault between the two calls. A candidate is
 * known only to be a regular file, not a loadable SoundFont.
 */
#include "soundfont_finder.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace engine::midi {
namespace {

// A variable set to the empty string counts as unset, so an empty XDG_DATA_DIRS still gets the
// default directories.
std::optional<std::string> environment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

bool isFile(const std::filesystem::path& p)
{
    // With an error code, a path that can't be examined gives false instead of throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);  // follows links, as default-GM.sf2 is one
}

std::vector<std::filesystem::path> dataDirectories(const SoundFontSearch& search)
{
    std::vector<std::filesystem::path> dirs;
    if (search.xdgDataHome)
        dirs.emplace_back(*search.xdgDataHome);
    else if (search.home)
        dirs.emplace_back(std::filesystem::path(*search.home) / ".local" / "share");
    std::stringstream list(search.xdgDataDirs.value_or("/usr/local/share:/usr/share"));
    // Empty entries are skipped: "/a::/b" gives /a and /b, where an empty path would search
    // relative to the working directory.
    for (std::string dir; std::getline(list, dir, ':');)
        if (!dir.empty()) dirs.emplace_back(dir);
    return dirs;
}

bool isSoundFontName(const std::filesystem::path& p)
{
    std::string ext = p.extension().string();
    // Taking unsigned char keeps tolower defined for bytes above 127.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".sf2" || ext == ".sf3";
}

}  // namespace

SoundFontSearch SoundFontSearch::fromEnvironment()
{
    SoundFontSearch s;
    s.variable = environment(kSoundFontVariable);
    s.xdgDataHome = environment("XDG_DATA_HOME");
    s.xdgDataDirs = environment("XDG_DATA_DIRS");
    s.home = environment("HOME");
    return s;
}

std::vector<std::filesystem::path> soundFontCandidates(const SoundFontSearch& search)
{
    std::vector<std::filesystem::path> found;
    // A repeated path keeps its first, preferred place. Paths are compared as text, so a link and
    // its target can both be listed.
    auto add = [&found](const std::filesystem::path& p) {
        if (isFile(p) && std::find(found.begin(), found.end(), p) == found.end()) found.push_back(p);
    };
    if (search.variable) add(*search.variable);
    if (search.fluidDefault) add(*search.fluidDefault);
    for (const auto& dir : dataDirectories(search)) {
        add(dir / "sounds/sf3/default-GM.sf3");
        add(dir / "sounds/sf2/default-GM.sf2");
        add(dir / "soundfonts/default.sf2");
        std::vector<std::filesystem::path> others;
        for (const char* sub : {"sounds/sf3", "sounds/sf2", "soundfonts"}) {
            std::error_code ec;
            // A missing directory sets ec and skips the loop; a failure midway ends this
            // directory's scan but keeps the names already found.
            for (std::filesystem::directory_iterator it(dir / sub, ec), end; !ec && it != end; it.increment(ec))
                if (isSoundFontName(it->path())) others.push_back(it->path());
        }
        // Directory order is unspecified, so sorting makes the choice repeatable: soundfonts/a.sf2
        // precedes sounds/sf2/b.sf2, and the full path decides between equal names.
        std::sort(others.begin(), others.end(), [](const auto& a, const auto& b) {
            return a.filename() != b.filename() ? a.filename() < b.filename() : a < b;
        });
        for (const auto& p : others) add(p);
    }
    return found;
}

Error noSoundFont(const std::vector<std::filesystem::path>& unloadable)
{
    std::string what = "no SoundFont for playing MIDI files was found. ";
    if (!unloadable.empty()) {
        what = "no SoundFont for playing MIDI files could be loaded (";
        for (std::size_t i = 0; i < unloadable.size(); ++i) what += (i ? ", " : "") + unloadable[i].string();
        what += unloadable.size() == 1 ? " is damaged). " : " are damaged). ";
    }
    return Error::withDetail(automation::err::FileNotFound,
                             what + "Install the package timgm6mb-soundfont or fluid-soundfont-gm, or set " +
                                 std::string(kSoundFontVariable) + " to a SoundFont file");
}

}  // namespace engine::midi
