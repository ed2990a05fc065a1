// Starting where the program cannot have everything: no display, a working directory it may
// not list or that was removed, no media control library. The program itself is run without a
// display by startup_without_display.cmake.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>

#include "automation/runtime_error.h"
#include "forms/control_site.h"
#include "hostfs/drives.h"
#include "mci/contract.h"
#include "shell/display_checks.h"
#include "sound_files.h"

namespace {

using Variables = std::map<std::string, std::string>;

// The returned function holds its own copy of the map, so it stays valid after the argument is
// gone. A name missing from the map gives nullopt and one mapped to "" gives an empty string, so a
// case can tell unset from set but empty.
shell::Environment environmentOf(const Variables& variables)
{
    return [variables](const char* name) -> std::optional<std::string> {
        if (const auto found = variables.find(name); found != variables.end()) return found->second;
        return std::nullopt;
    };
}

TEST(StartupDisplay, MissingOnlyWhenNothingNamesADisplayOrAPlatform)
{
    const std::string missing = "Mellorin needs a graphical desktop: no display was found (DISPLAY is not set).";
    struct Case {
        const char* what;
        Variables variables;
        std::vector<const char*> arguments;
        std::optional<std::string> expected;
    };
    // A variable set to "" must count the same as one not set, and the platform option must match
    // as a whole word: "-platformish" still yields the message. nullopt means there is nothing to
    // report.
    const std::vector<Case> cases = {
        {"nothing", {}, {}, missing},
        {"only empty values", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, {}, missing},
        {"X display", {{"DISPLAY", ":0"}}, {}, std::nullopt},
        {"Wayland display", {{"WAYLAND_DISPLAY", "wayland-0"}}, {}, std::nullopt},
        {"platform variable", {{"QT_QPA_PLATFORM", "offscreen"}}, {}, std::nullopt},
        {"platform argument", {}, {"-platform", "offscreen"}, std::nullopt},
        {"an argument that only looks like one", {}, {"-platformish"}, missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The program's name takes argv[0], as in a real command line, so {"-platform",
        // "offscreen"} is passed with a count of 3. No null pointer ends the array; the count is
        // its only bound.
        std::vector<const char*> argv{"mellorin"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(shell::missingDisplay(environmentOf(c.variables), static_cast<int>(argv.size()), argv.data()),
                  c.expected);
    }
}

TEST(StartupDisplay, AnUnreachableDisplayIsNamedInTheMessage)
{
    struct Case {
        Variables variables;
        bool waylandInstalled;
        std::string expected;
    };
    // Both openings end inside a parenthesis that each case closes after its variables, either
    // with ")." or with the install text.
    const std::string prefix = "Mellorin needs a graphical desktop: the display could not be opened (";
    const std::string noWayland = "Mellorin needs a graphical desktop: Qt's Wayland support is not installed (";
    const std::string install = "); install the package qt6-wayland.";
    // The expected order is fixed by the message, not by the map: WAYLAND_DISPLAY comes before
    // DISPLAY, although the map sorts them the other way. XDG_SESSION_TYPE affects which message
    // is chosen but is not named in it.
    for (const Case& c :
         {Case{{{"DISPLAY", ":99999"}}, true, prefix + "DISPLAY is \":99999\")."},
          Case{{{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-9"}},
               true,
               prefix + "WAYLAND_DISPLAY is \"wayland-9\", DISPLAY is \":1\")."},
          Case{{{"QT_QPA_PLATFORM", "xcb"}}, true, prefix + "QT_QPA_PLATFORM is \"xcb\")."},
          Case{{}, true, prefix + "DISPLAY is not set)."},
          // Without the plugin: a Wayland-only session, one that says it is
          // Wayland, and Wayland asked for by name.
          Case{{{"WAYLAND_DISPLAY", "wayland-0"}}, false, noWayland + "WAYLAND_DISPLAY is \"wayland-0\"" + install},
          Case{{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "wayland"}},
               false,
               noWayland + "WAYLAND_DISPLAY is \"wayland-0\", DISPLAY is \":0\"" + install},
          Case{{{"QT_QPA_PLATFORM", "wayland"}}, false, noWayland + "QT_QPA_PLATFORM is \"wayland\"" + install},
          // XWayland serves where Wayland was not asked for.
          Case{{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
               false,
               prefix + "WAYLAND_DISPLAY is \"wayland-0\", DISPLAY is \":0\")."},
          Case{{{"QT_QPA_PLATFORM", "xcb"}, {"XDG_SESSION_TYPE", "wayland"}},
               false,
               prefix + "QT_QPA_PLATFORM is \"xcb\")."}})
        EXPECT_EQ(shell::unreachableDisplay(environmentOf(c.variables), c.waylandInstalled), c.expected);
}

TEST(StartupDisplay, QtsWaylandPluginIsFound)
{
    // scripts/packages.txt installs qt6-wayland for running.
    EXPECT_TRUE(shell::waylandPluginInstalled());
}

// Runs the test in a working directory of its own, and puts the old one back.
class WorkingDirectory : public ::testing::Test {
protected:
    // The old directory is read in the initializer, before the body moves the whole process into
    // dir_.
    WorkingDirectory() : old_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
    ~WorkingDirectory() override
    {
        // Root has to be regained first, since user 65534 may not change the mode of a directory
        // root owns. Only the effective id was changed, so seteuid(0) can bring it back; if it
        // fails, the run aborts rather than let later tests go on as the wrong user.
        if (dropped_ && seteuid(0) != 0) std::abort();
        ::chmod(dir_.path().c_str(), 0700);
        // The process leaves dir_ here, before the member itself is destroyed.
        std::filesystem::current_path(old_);
    }

    // Makes the working directory one this process may not list: as root, by acting as nobody.
    void makeUnreadable()
    {
        // The mode is cleared while the process still owns the directory. A failed assertion
        // returns from this helper only, so the calling test has to check the effect itself.
        ASSERT_EQ(::chmod(dir_.path().c_str(), 0), 0);
        // Permission bits do not stop root from listing a directory, so mode 0 is enough only for
        // other users.
        if (geteuid() == 0) {
            ASSERT_EQ(seteuid(65534), 0);
            // Set only once the switch has succeeded, so the destructor takes root back only when
            // it was given up.
            dropped_ = true;
        }
    }

    // The drive table is read anew on each call, so the answer reflects the working directory at
    // that moment.
    std::string currentDirectory() const
    {
        const hostfs::DriveTable table = hostfs::DriveTable::readHost();
        return table.currentDirectory(table.currentDrive());
    }

    testsupport::TempDir dir_;
    std::filesystem::path old_;
    bool dropped_ = false;
};

TEST_F(WorkingDirectory, AReadableOneIsItsDrivesCurrentDirectory)
{
    EXPECT_EQ(currentDirectory(), hostfs::DriveTable::readHost().toDrivePath(dir_.path()));
}

TEST_F(WorkingDirectory, OneThatCannotBeListedLeavesItsDriveAtTheRoot)
{
    // Read while the directory can still be listed, to show below that the drive letter stays the
    // same and only the path falls back to the root.
    const hostfs::DriveTable before = hostfs::DriveTable::readHost();
    makeUnreadable();
    std::error_code error;
    // The overload with an error code reports the refusal instead of throwing. The iterator is
    // dropped at once; only the error matters.
    std::filesystem::directory_iterator(dir_.path(), error);
    ASSERT_TRUE(error) << "the working directory can still be listed";
    const hostfs::DriveTable table = hostfs::DriveTable::readHost();
    EXPECT_EQ(table.currentDrive().letter, before.currentDrive().letter);
    EXPECT_EQ(table.currentDirectory(table.currentDrive()), table.currentDrive().rootPath());
}

TEST_F(WorkingDirectory, OneThatWasRemovedLeavesTheFirstDriveAtTheRoot)
{
    // The directory is empty, so a plain remove succeeds although the process is still in it. From
    // then on the system can give no path for the working directory, which leaves nothing to
    // choose a drive by.
    std::filesystem::remove(dir_.path());
    EXPECT_EQ(currentDirectory(), "c:\\");
}

TEST(StartupControl, AMissingControlLibraryIsNamedWithWhereItWasLookedFor)
{
    try {
        forms::ControlSite site(mci::kClassName, nullptr);
        // Reached only when the constructor did not throw; an exception of another type is not
        // caught here and fails the test too.
        FAIL() << "the control was created";
    } catch (const automation::RuntimeError& e) {
        EXPECT_EQ(e.number(), 429);
        const std::string controls = (QApplication::applicationDirPath() + "/controls").toStdString();
        // Finding the text at position 0 makes this a test of how the description begins; whatever
        // follows the controls folder is left open.
        EXPECT_EQ(e.description().rfind(std::string("ActiveX component can't create object: ") + mci::kClassName +
                                            " (no control library providing it was found in " + controls,
                                        0),
                  0u)
            << e.description();
    }
}

}  // namespace
