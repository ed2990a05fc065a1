// A file the desktop hands over (the file argument, a second launch, a drop, MPRIS OpenUri) in a
// folder slower to list than the lists wait for: the window opens that very file, never one of
// the same name in the folder shown before, and selects it once its folder has been listed; and
// the real program does so with the file given on its command line. A file slow to read opens off
// the window's thread, whatever its type.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <sndfile.h>

#include "forms/control_site.h"
#include "forms/lists.h"
#include "hostfs/drives.h"
#include "recording_reporter.h"
#include "shell_output.h"
#include "shell/main_window.h"
#include "sound_files.h"
#include "stall_mount.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void writeWav(const fs::path& file, int ms)
{
    testsupport::writeSound(file, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1}, testsupport::sine(8 * ms, 1, 8000, 440));
}

// Folders a and b in backing, each holding a bell.wav of its own length (0.5 s in a, 1.25 s in
// b): the length shown says which of the two opened.
void writeTwoBells(const fs::path& backing)
{
    fs::create_directories(backing / "a");
    fs::create_directories(backing / "b");
    writeWav(backing / "a" / "bell.wav", 500);
    writeWav(backing / "b" / "bell.wav", 1250);
}

}  // namespace

TEST(StalledHandOver, TheFileHandedOverOpensItselfAndIsSelectedOnceItsFolderIsListed)
{
    if (const std::string why = testsupport::whyNoStallMount(); !why.empty()) GTEST_SKIP() << why;
    testsupport::TempDir backing, root;
    writeTwoBells(backing.path());
    writeWav(backing / "b" / "only here.wav", 750);
    testsupport::StallMount stall(backing.path(), root / "mnt");
    forms::ControlSite::addLibraryPath(MELLORIN_CONTROLS_BUILD_DIR);
    RecordingReporter reporter;
    Form1 form;
    form.show();
    auto* files = form.findChild<forms::FileListBox*>(QStringLiteral("Filelist"));
    auto* file = form.findChild<QLabel*>(QStringLiteral("lblfile"));
    auto* total = form.findChild<QLabel*>(QStringLiteral("lbltottime"));
    const auto drivePath = [](const fs::path& host) { return hostfs::hostDrives().toDrivePath(host); };

    form.openFromDesktop(stall.path() / "a" / "bell.wav");
    ASSERT_TRUE(QTest::qWaitFor([&] { return total->text() == QStringLiteral("0.5"); }, 3000));
    EXPECT_EQ(files->fileName(), "bell.wav");

    struct Case {
        const char* name;
        const char* seconds;
    };
    for (const Case& c : {Case{"bell.wav", "1.25"}, Case{"only here.wav", "0.75"}}) {
        SCOPED_TRACE(c.name);
        // Back in a first, then b's listing takes 300 ms a call: longer than the lists' grace.
        form.openFromDesktop(stall.path() / "a" / "bell.wav");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return files->path() == drivePath(stall.path() / "a") && files->listedWhole(); }, 3000));
        stall.delay("readdir", "/b", 300ms);
        const fs::path wanted = stall.path() / "b" / c.name;
        form.openFromDesktop(wanted);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return file->text().toStdString() == drivePath(wanted) || !reporter.reports.empty(); }, 5000));
        EXPECT_TRUE(reporter.reports.empty()) << reporter.reports.front().description();
        EXPECT_EQ(total->text(), QString::fromLatin1(c.seconds)) << "another file of that name opened";
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return files->path() == drivePath(stall.path() / "b") && files->listedWhole(); }, 5000));
        EXPECT_EQ(files->fileName(), c.name) << "the file handed over is not selected once listed";
        stall.pass("readdir", "/b");
    }
}

// The program started in a folder holding a bell.wav of its own, given b/bell.wav on its command
// line while b takes 300 ms a readdir: the file it opens, as MPRIS tells it (playerctl, on a
// session bus of the test's own), is b's, by its name and its length.
TEST(StalledHandOver, TheRealProgramOpensTheFileOnItsCommandLineInAFolderSlowToList)
{
    if (const std::string why = testsupport::whyNoStallMount(); !why.empty()) GTEST_SKIP() << why;
    testsupport::TempDir backing, root;
    writeTwoBells(backing.path());
    testsupport::StallMount stall(backing.path(), root / "mnt");
    stall.delay("readdir", "/b", 300ms);
    const fs::path wanted = stall.path() / "b" / "bell.wav";

    // Once the splash has stood (5 s), the file argument opens: its URL and length, or nothing
    // after 20 s.
    const std::string script =
        R"(cd "$2" && QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy "$0" "$1" 2>/dev/null & pid=$!
for i in $(seq 400); do
  url=$(playerctl --player=mellorin metadata xesam:url 2>/dev/null) && [ -n "$url" ] && break
  sleep 0.05
done
echo "$url"; playerctl --player=mellorin metadata mpris:length 2>/dev/null; kill $pid; wait $pid)";
    const std::string seen = testsupport::shellOutput("unset DISPLAY WAYLAND_DISPLAY; dbus-run-session -- sh -c '" +
                                                      script + "' '" + MELLORIN_PROGRAM + "' '" + wanted.string() +
                                                      "' '" + (stall.path() / "a").string() + "'");
    EXPECT_EQ(seen, "file://" + wanted.string() + "\n1250000\n") << "another file of that name opened, or none";
    stall.pass("readdir", "/b");
}

// A file of a type the chooser does not list opens on the control's worker, as every other open
// does: with its reads slow, the window has handed it over and is free long before it is open.
TEST(StalledHandOver, AFileNoTypeListsOpensOffTheWindowsThread)
{
    if (const std::string why = testsupport::whyNoStallMount(); !why.empty()) GTEST_SKIP() << why;
    struct Case {
        const char* name;
        testsupport::SoundSpec spec;
        const char* seconds;
    };
    const Case cases[] = {
        {"piece.flac", {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 1}, "0.75"},
        {"piece.ogg", {SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8000, 1}, "1.25"},
        {"piece.aiff", {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 8000, 1}, "0.5"},
    };
    testsupport::TempDir backing, root;
    fs::create_directories(backing / "slow");
    for (const Case& c : cases)
        testsupport::writeSound(
            backing / "slow" / c.name, c.spec,
            testsupport::sine(static_cast<std::int64_t>(std::stod(c.seconds) * 8000), 1, 8000, 440));
    testsupport::StallMount stall(backing.path(), root / "mnt");
    forms::ControlSite::addLibraryPath(MELLORIN_CONTROLS_BUILD_DIR);
    RecordingReporter reporter;
    Form1 form;
    form.show();
    auto* file = form.findChild<QLabel*>(QStringLiteral("lblfile"));
    auto* total = form.findChild<QLabel*>(QStringLiteral("lbltottime"));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path wanted = stall.path() / "slow" / c.name;
        stall.delay("read", "/slow", 300ms);
        form.openFromDesktop(wanted);
        EXPECT_NE(file->text().toStdString(), hostfs::hostDrives().toDrivePath(wanted))
            << "opened before the hand-over returned: on the window's thread";
        stall.pass("read", "/slow");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return total->text() == QString::fromLatin1(c.seconds) || !reporter.reports.empty(); }, 10000));
        EXPECT_TRUE(reporter.reports.empty()) << reporter.reports.front().description();
        EXPECT_EQ(file->text().toStdString(), hostfs::hostDrives().toDrivePath(wanted));
    }
}
