/*
 * Checks how drive-letter paths and host paths are turned into each other, how a drive table is
 * built from a mount list and read again, and how a mount is noticed. The path tests share a small
 * table made by hand, while the mount list tests pass in text or rewrite a temporary file between
 * readings. Failures are expected as RuntimeError, with 76 for a path and 68 for a drive. A table
 * settles its current drive and directories when it is made, so the working directory has to be
 * right before that.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "automation/runtime_error.h"
#include "hostfs/drives.h"
#include "sound_files.h"
#include "error_of.h"

using automation::RuntimeError;
namespace fs = std::filesystem;

namespace {

// Each drive is a letter, its root and its current directory. The roots overlap, since c: covers
// the whole host, and e: has a trailing slash to show that it makes no difference to the paths.
hostfs::DriveTable threeDrives()
{
    return hostfs::DriveTable(
        {{'c', "/", "/"}, {'d', "/media/ann/USB", "/media/ann/USB"}, {'e', "/mnt/data/", "/mnt/data/"}});
}

// Runs the test body in another working directory and goes back afterwards.
class InDirectory {
public:
    // The old directory is saved in the initializer, before the body changes it. The destructor
    // then restores it even when a failed ASSERT leaves the test early.
    explicit InDirectory(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
    ~InDirectory() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

}  // namespace

TEST(DrivePaths, ToHost)
{
    const auto table = threeDrives();
    const struct {
        const char* drivePath;
        const char* host;
    } cases[] = {
        {"c:\\", "/"},
        {"c:\\home\\ann\\Music", "/home/ann/Music"},
        {"C:\\HOME\\Ann", "/HOME/Ann"},  // the letter in either case; names keep theirs
        {"d:\\", "/media/ann/USB"},
        {"D:\\songs\\", "/media/ann/USB/songs"},
        {"e:\\", "/mnt/data"},
        {"e:\\x\\\\y", "/mnt/data/x/y"},
        {"c:\\a\\..\\b\\.", "/b"},
        {"d:\\..\\..", "/media/ann/USB"},  // ".." stops at the drive's root
        {"c:\\tmp\\a\xE2\x88\x96"
         "b",
         "/tmp/a\\b"},
        {"c:\\tmp\\\xff\xfe", "/tmp/\xff\xfe"},
    };
    for (const auto& c : cases) EXPECT_EQ(table.toHostPath(c.drivePath), fs::path(c.host)) << c.drivePath;
}

TEST(DrivePaths, FromHost)
{
    // Several roots can hold the same path, and the deepest one wins: /media/ann/USB/songs lies
    // under both c: and d: and becomes d:\songs, while /media/ann lies only under c:.
    const auto table = threeDrives();
    const struct {
        const char* host;
        const char* drivePath;
    } cases[] = {
        {"/", "c:\\"},
        {"/home/ann/", "c:\\home\\ann"},
        {"/home/ann/Music", "c:\\home\\ann\\Music"},
        {"/media/ann/USB", "d:\\"},
        {"/media/ann/USB/songs/", "d:\\songs"},
        {"/media/ann", "c:\\media\\ann"},
        {"/media/ann/USBX", "c:\\media\\ann\\USBX"},  // mount points are matched name by name
        {"/mnt/data/a/../b", "e:\\b"},
        {"/tmp/a\\b",
         "c:\\tmp\\a\xE2\x88\x96"
         "b"},
        {"/tmp/\xff\xfe", "c:\\tmp\\\xff\xfe"},
        // Folders whose own names hold the stand-in, beside and inside one with a backslash.
        {"/tmp/a\xE2\x88\x96"
         "b/c\\d",
         "c:\\tmp\\a\xE2\x80\xA1\xE2\x88\x96"
         "b\\c\xE2\x88\x96"
         "d"},
        {"/tmp/a\\b/c\xE2\x88\x96"
         "d",
         "c:\\tmp\\a\xE2\x88\x96"
         "b\\c\xE2\x80\xA1\xE2\x88\x96"
         "d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table.toDrivePath(fs::path(c.host)), c.drivePath) << c.host;
        // The round trip starts from the drive path because that side is in normal form. A host
        // path such as /mnt/data/a/../b would not come back as it was written.
        EXPECT_EQ(table.toDrivePath(table.toHostPath(c.drivePath)), c.drivePath) << "round trip of " << c.drivePath;
    }
}

TEST(DrivePaths, ErrorsAre76NamingThePath)
{
    const auto table = threeDrives();
    // A path needs a letter, a colon and a backslash, so "c:" alone is refused. A forward slash is
    // refused both as the separator and inside a name, and x: and 1: name no drive of the table.
    for (const char* bad : {"", "c:", "c", "home\\ann", "c:/home", "x:\\music", "1:\\", "c:\\a/b"}) {
        try {
            table.toHostPath(bad);
            ADD_FAILURE() << bad;
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), 76) << bad;
            EXPECT_EQ(e.description(), std::string("Path not found: ") + bad);
        }
    }

    // Without a drive rooted at / some host paths belong to no drive at all.
    const hostfs::DriveTable onlyUsb({{'d', "/media/ann/USB", "/media/ann/USB"}});
    EXPECT_EQ(errorOf([&] { onlyUsb.toDrivePath(fs::path("/home/ann")); }), 76);
    try {
        // With the drive given, the path must lie under that drive. This one is refused for d:
        // although c: would hold it.
        table.toDrivePath(table.drives()[1], "/home/ann");
        ADD_FAILURE();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.description(), "Path not found: /home/ann");
    }
}

TEST(DrivePaths, NamesAndDesignations)
{
    const auto table = threeDrives();
    EXPECT_EQ(table.drives()[0].designation(), "c: [/]");
    EXPECT_EQ(table.drives()[1].designation(), "d: [/media/ann/USB]");
    EXPECT_EQ(table.drives()[1].rootPath(), "d:\\");

    // The letter and colon at the start decide, in either case, and what follows them is not
    // checked here. A letter without its colon names no drive.
    for (const char* text : {"d:", "D:", "d: [/media/ann/USB]", "d:\\songs"})
        EXPECT_EQ(table.driveOf(text).letter, 'd') << text;
    for (const char* text : {"q:", "", "d", "?:"}) EXPECT_EQ(errorOf([&] { table.driveOf(text); }), 68) << text;
}

TEST(DriveTable, ReadsVolumesFromTheMountList)
{
    // The list holds what the reader must sort out: proc and /mntx get no letter, \040 stands for
    // a space, and the stick listed twice counts once. Letters follow the sorted mount points and
    // not the order of the lines, so the CD, listed before the stick, comes last as f:.
    const char* mounts =
        "/dev/vda / ext4 rw,relatime 0 0\n"
        "proc /proc proc rw 0 0\n"
        "/dev/sr0 /run/media/ann/CD iso9660 ro 0 0\n"
        "/dev/sdb1 /media/ann/USB\\040Stick vfat rw 0 0\n"
        "/dev/sdc1 /mnt/data ext4 rw 0 0\n"
        "/dev/sdd1 /mntx ext4 rw 0 0\n"
        "/dev/sdb1 /media/ann/USB\\040Stick vfat rw 0 0\n"
        "\n";
    const auto table = hostfs::DriveTable::fromMounts(mounts, "/mnt/data/music");
    std::vector<std::string> designations;
    for (const auto& d : table.drives()) designations.push_back(d.designation());
    EXPECT_EQ(designations, (std::vector<std::string>{"c: [/]", "d: [/media/ann/USB Stick]", "e: [/mnt/data]",
                                                      "f: [/run/media/ann/CD]"}));
    // /mnt/data/music lies under e:, so e: is current and starts in \music. The other drives start
    // at their roots.
    EXPECT_EQ(table.currentDrive().letter, 'e');
    EXPECT_EQ(table.currentDirectory(table.currentDrive()), "e:\\music");
    EXPECT_EQ(table.currentDirectory(table.drives()[0]), "c:\\");
    EXPECT_EQ(table.currentDirectory(table.drives()[1]), "d:\\");

    const auto atHome = hostfs::DriveTable::fromMounts(mounts, "/home/ann");
    EXPECT_EQ(atHome.currentDrive().letter, 'c');
    EXPECT_EQ(atHome.currentDirectory(atHome.currentDrive()), "c:\\home\\ann");
    EXPECT_EQ(atHome.currentDirectory(atHome.drives()[3]), "f:\\");

    // A working directory not in its normal form starts its drive there all the same (the
    // fuzzer found "/../media/..." left the drive at its root).
    const auto roundabout = hostfs::DriveTable::fromMounts(mounts, "/../mnt/data/./music");
    EXPECT_EQ(roundabout.currentDrive().letter, 'e');
    EXPECT_EQ(roundabout.currentDirectory(roundabout.currentDrive()), "e:\\music");
}

TEST(DriveTable, OfTheHost)
{
    const auto table = hostfs::DriveTable::readHost();
    ASSERT_FALSE(table.drives().empty());
    EXPECT_EQ(table.drives()[0].designation(), "c: [/]");
    // The two checks go in opposite directions, so neither conversion can be wrong unnoticed by
    // relying on the other.
    EXPECT_EQ(table.currentDirectory(table.currentDrive()), table.toDrivePath(fs::current_path()));
    EXPECT_EQ(table.toHostPath(table.currentDirectory(table.currentDrive())), fs::current_path());
}

TEST(DriveTable, OfOurOwnPicksTheDriveHoldingTheWorkingDirectory)
{
    testsupport::TempDir d, e;
    const std::vector<hostfs::Drive> drives{{'d', d.path(), d.path()}, {'e', e.path(), e.path() / "x"}};

    // The working directory lies under neither temporary folder, so the first drive is taken.
    EXPECT_EQ(hostfs::DriveTable(drives).currentDrive().letter, 'd');
    {
        InDirectory inE(e.path());
        // The table must be made while inE is alive, since the current drive is chosen at
        // construction.
        const hostfs::DriveTable table(drives);
        EXPECT_EQ(table.currentDrive().letter, 'e');
        // The current directory is the one given with the drive, x, even though the process itself
        // stands at the root of e:.
        EXPECT_EQ(table.currentDirectory(table.currentDrive()), "e:\\x");
    }
    EXPECT_TRUE(drives[0].available());
    const hostfs::Drive gone{'f', d.path() / "unplugged", d.path() / "unplugged"};
    EXPECT_FALSE(gone.available());
}

namespace {

// Replaces the whole file, always with the root and proc lines first. The stream closes on return,
// so a reread that follows sees the complete list.
void writeMountList(const fs::path& file, std::initializer_list<const char*> volumes)
{
    std::ofstream out(file);
    out << "/dev/vda / ext4 rw 0 0\nproc /proc proc rw 0 0\n";
    for (const char* point : volumes) out << "/dev/sdx " << point << " vfat rw 0 0\n";
}

std::vector<std::string> designations(const hostfs::DriveTable& table)
{
    std::vector<std::string> out;
    for (const auto& d : table.drives()) out.push_back(d.designation());
    return out;
}

}  // namespace

TEST(DriveTable, ReadAgainADriveKeepsItsLetterWhileItsVolumeStaysMounted)
{
    testsupport::TempDir dir;
    const fs::path mounts = dir / "mounts";
    writeMountList(mounts, {"/media/ann/USB", "/mnt/data"});
    // Unlike fromMounts(), which takes the text itself, this table is given the file, so reread()
    // can go back to it.
    auto table = hostfs::DriveTable::fromMountList(mounts, "/mnt/data/music");
    ASSERT_EQ(designations(table), (std::vector<std::string>{"c: [/]", "d: [/media/ann/USB]", "e: [/mnt/data]"}));
    EXPECT_EQ(table.currentDirectory(table.currentDrive()), "e:\\music");

    EXPECT_FALSE(table.reread()) << "nothing changed";

    // The steps build on each other: the letters expected after one depend on those the table held
    // before it, so their order matters.
    const struct {
        std::initializer_list<const char*> mounted;
        std::vector<std::string> drives;
    } steps[] = {
        // A card mounted later sorts before the stick but takes the first free letter.
        {{"/media/ann/CARD", "/media/ann/USB", "/mnt/data"},
         {"c: [/]", "d: [/media/ann/USB]", "e: [/mnt/data]", "f: [/media/ann/CARD]"}},
        // The stick goes: its letter goes with it, the others keep theirs.
        {{"/media/ann/CARD", "/mnt/data"}, {"c: [/]", "e: [/mnt/data]", "f: [/media/ann/CARD]"}},
        // A new stick takes the freed d:.
        {{"/media/ann/CARD", "/media/bob/STICK", "/mnt/data"},
         {"c: [/]", "d: [/media/bob/STICK]", "e: [/mnt/data]", "f: [/media/ann/CARD]"}},
    };
    for (const auto& step : steps) {
        writeMountList(mounts, step.mounted);
        EXPECT_TRUE(table.reread());
        EXPECT_EQ(designations(table), step.drives);
        EXPECT_EQ(table.currentDrive().letter, 'e') << "the working directory's drive stays current";
        EXPECT_EQ(table.currentDirectory(table.currentDrive()), "e:\\music") << "and keeps its current directory";
    }

    // With its volume gone, e: cannot stay current, and the table falls back to c:.
    writeMountList(mounts, {});
    EXPECT_TRUE(table.reread());
    EXPECT_EQ(designations(table), std::vector<std::string>{"c: [/]"});
    EXPECT_EQ(table.currentDrive().letter, 'c') << "the current drive went away";

    hostfs::DriveTable own({{'c', "/", "/"}, {'d', "/media/x", "/media/x"}});
    EXPECT_FALSE(own.reread()) << "a table of the caller's own reads nothing";
    EXPECT_EQ(own.drives().size(), 2u);
}

TEST(DriveTable, AnUnknownDriveIsNamed)
{
    const auto table = threeDrives();
    // The first element names std::pair so that the type of the list can be deduced; the braced
    // ones after it are converted to that type. For a path the message names just the letter and
    // colon, but a full designation is repeated whole.
    for (const auto& [text, description] : {std::pair{"q:", "Device unavailable: q:"},
                                            {"q:\\music", "Device unavailable: q:"},
                                            {"q: [/media/x]", "Device unavailable: q: [/media/x]"}}) {
        try {
            table.driveOf(text);
            ADD_FAILURE() << text;
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.description(), description);
        }
    }
}

// The host's mount table reports a change once: a child process in a mount namespace of its own
// mounts a tmpfs and reads its watch. Skipped where the host lets no unprivileged process make
// one (user namespaces off).
TEST(MountWatch, HearsAMountOnce)
{
    // A failed expectation in the child would not reach the parent's test run, so the child
    // reports through its exit code. It leaves by _exit() so that it does not run the parent's
    // exit handlers or flush its copied buffers a second time.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A new user namespace gives an unprivileged process the right to mount inside it. Where
        // that is refused, a process that already has the privilege can still get a mount
        // namespace alone.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 && unshare(CLONE_NEWNS) != 0) _exit(77);
        // Mounts may be shared between namespaces, so all of them are made private first. Without
        // this the tmpfs below could show up on the host.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
        char dir[] = "/tmp/mellorin-mount-XXXXXX";
        if (!mkdtemp(dir)) _exit(77);
        // Made once the child is in its own namespace, as that is where the mount under test
        // happens.
        hostfs::MountWatch watch;
        if (watch.descriptor() < 0) _exit(2);
        if (watch.changed()) _exit(3);  // nothing yet
        if (mount("none", dir, "tmpfs", 0, nullptr) != 0) _exit(77);
        const bool heard = watch.changed();
        // The first call must use up the change, so a second one with no mount in between has to
        // return false.
        const bool again = watch.changed();
        // The folder cannot be removed while something is mounted on it, so the unmount comes
        // first.
        umount(dir);
        rmdir(dir);
        _exit(heard && !again ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this must hold before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for the test";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no watch, 3: a change before any, 4: the mount not heard once";
}
