#include <gtest/gtest.h>

#include <algorithm>

#include "automation/runtime_error.h"
#include "hostfs/drives.h"
#include "hostfs/listing.h"
#include "sound_files.h"
#include "without_root.h"
#include "error_of.h"

using automation::RuntimeError;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

const std::string standIn(hostfs::kBackslashStandIn);

// A directory with sound files, other files, subdirectories, hidden entries and links.
class ListingTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* dir : {"beta", "Alpha", "gamma", ".hidden", "dirlike.wav"}) fs::create_directory(tmp / dir);
        for (const char* file :
             {"b.wav", "A.WAV", "c.mid", "d.au", "e.txt", ".secret.wav", "back\\slash.wav", "\xff\xfe.wav", "Song.Mid"})
            testsupport::writeText(tmp / file, "x");
        fs::create_directory_symlink(tmp / "Alpha", tmp / "link-to-alpha");
        fs::create_symlink(tmp / "b.wav", tmp / "link.wav");
        fs::create_symlink(tmp / "nothing.wav", tmp / "dangling.wav");
    }

    testsupport::TempDir tmp;
};

}  // namespace

TEST(Pattern, Matching)
{
    const struct {
        const char* name;
        const char* patterns;
        bool matches;
    } cases[] = {
        {"LOUD.WAV", "*.wav", true},
        {"loud.wav", "*.WAV", true},
        {"song.mid", "*.mid;*.wav;*.au", true},
        {"x.au", "*.mid;*.wav;*.au", true},
        {"x.aux", "*.au", false},
        {"x.au.txt", "*.au", false},
        {"notes.txt", "*.mid;*.wav;*.au", false},
        {"a.wav", "*.mmmmmkjkbhbhbhlbhl", false},
        {"x.wav", " *.mid ; *.wav ", true},
        {"x.wav", "", false},
        {"x.wav", ";;", false},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"abbc", "a?c", false},
        {"\xC3\xA9.wav", "?.wav", true},  // '?' is one character, not one byte
        {"README", "readme", true},
        {"anything", "*", true},
        {"", "*", true},
        {"noext", "*.*", true},
        {"a.b.c", "*.c", true},
        {"aaa", "*a*a*a", true},
        {"aa", "*a*a*a", false},
        {"mississippi", "m*iss*ppi", true},
        {"mississippi", "m*iss*pp", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hostfs::matchesPattern(c.name, c.patterns), c.matches) << c.name << " vs " << c.patterns;
}

TEST(ShownNames, EveryHostNameMapsBackExactlyAndNoTwoShowAlike)
{
    const std::string mark(hostfs::kLiteralMark);
    // The host's name and how it is shown: a backslash becomes the stand-in, and a stand-in or
    // mark the name holds itself gets a mark before it, so the three names of the first block
    // all show differently.
    const struct {
        std::string host, shown;
    } cases[] = {
        {"back\\slash.wav", "back" + standIn + "slash.wav"},
        {"back" + standIn + "slash.wav", "back" + mark + standIn + "slash.wav"},
        {"back" + mark + "slash.wav", "back" + mark + mark + "slash.wav"},
        // Runs in either order, which doubling the stand-in alone would show alike.
        {"\\" + standIn, standIn + mark + standIn},
        {standIn + "\\", mark + standIn + standIn},
        {mark + "\\", mark + mark + standIn},
        {"\\\\", standIn + standIn},
        {"plain.wav", "plain.wav"},
        {"", ""},
        // Bytes that are no UTF-8 next to the marks: only whole marks count.
        {"\xff\\\xfe", "\xff" + standIn + "\xfe"},
        {"\xE2\\", "\xE2" + standIn},
        {"\xE2\xA7" + standIn, "\xE2\xA7" + mark + standIn},
    };
    std::vector<std::string> shownSoFar;
    for (const auto& c : cases) {
        const std::string shown = hostfs::shownName(c.host);
        EXPECT_EQ(shown, c.shown) << c.host;
        EXPECT_EQ(shown.find('\\'), std::string::npos) << c.host;
        EXPECT_EQ(hostfs::hostName(shown), c.host) << shown;
        EXPECT_EQ(std::count(shownSoFar.begin(), shownSoFar.end(), shown), 0) << shown;
        shownSoFar.push_back(shown);
    }
    // A mark that escapes nothing is taken as it stands.
    EXPECT_EQ(hostfs::hostName(mark + "x"), mark + "x");
    EXPECT_EQ(hostfs::hostName("x" + mark), "x" + mark);
}

TEST_F(ListingTree, DirectoriesSortedWithoutHiddenOnes)
{
    EXPECT_EQ(hostfs::listDirectories(tmp.path()), (Names{"Alpha", "beta", "dirlike.wav", "gamma", "link-to-alpha"}));
    EXPECT_EQ(hostfs::listDirectories(tmp / "beta"), Names{});
}

TEST_F(ListingTree, FilesMatchingThePatterns)
{
    EXPECT_EQ(hostfs::listFiles(tmp.path(), "*.mid;*.wav;*.au"),
              (Names{"A.WAV", "b.wav", "back" + standIn + "slash.wav", "c.mid", "d.au", "link.wav", "Song.Mid",
                     "\xff\xfe.wav"}));
    EXPECT_EQ(hostfs::listFiles(tmp.path(), "*.MID"), (Names{"c.mid", "Song.Mid"}));
    EXPECT_EQ(hostfs::listFiles(tmp.path(), "*.txt"), Names{"e.txt"});
    EXPECT_EQ(hostfs::listFiles(tmp.path(), "*.mmmmmkjkbhbhbhlbhl"), Names{});
}

TEST(Listing, SortsWithoutCaseOverTheWholeName)
{
    testsupport::TempDir tmp;
    const Names names{"a",
                      "A.wav",
                      "a.wav",
                      "B",
                      "long-file-name-common-a.wav",
                      "Long-File-Name-Common-B.wav",
                      "long-file-name-common-c",
                      "Z",
                      "\xc3\xa9"};
    for (auto it = names.rbegin(); it != names.rend(); ++it) testsupport::writeText(tmp / *it, "");
    EXPECT_EQ(hostfs::listFiles(tmp.path(), "*"), names);
}

TEST_F(ListingTree, Errors)
{
    testsupport::TempDir doomed;
    const fs::path deleted = doomed / "gone";
    fs::create_directory(deleted);
    fs::remove(deleted);

    const struct {
        fs::path dir;
        int error;
    } cases[] = {
        {tmp / "missing", 76},         {tmp / "e.txt", 76},  // a file is no directory
        {tmp / "e.txt" / "below", 76},                       // nor can a path run through one
        {tmp / "dangling.wav", 76},    {deleted, 76},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf([&] { hostfs::listDirectories(c.dir); }), c.error) << c.dir;
        EXPECT_EQ(errorOf([&] { hostfs::listFiles(c.dir, "*"); }), c.error) << c.dir;
    }
}

TEST_F(ListingTree, UnreadableDirectoryIs75)
{
    const fs::path locked = tmp / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::none);
    // The temp folder is root's own; let the unprivileged user reach it so that only the
    // locked directory itself is out of bounds.
    fs::permissions(tmp.path(), fs::perms::others_exec, fs::perm_options::add);

    testsupport::WithoutRootPrivileges asUser;
    EXPECT_EQ(errorOf([&] { hostfs::listDirectories(locked); }), 75);
    EXPECT_EQ(errorOf([&] { hostfs::listFiles(locked, "*"); }), 75);
}
