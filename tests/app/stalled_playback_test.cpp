// Playing a file whose reads stop answering, in the main window with the real media control:
// the position stops where the data ran out, and the window, Stop and Exit still answer.

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <sndfile.h>

#include "forms/control_site.h"
#include "forms/lists.h"
#include "hostfs/drives.h"
#include "recording_reporter.h"
#include "shell/main_window.h"
#include "sound_files.h"
#include "stall_mount.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(StalledPlayback, AReadThatBlocksWhilePlayingStopsThePositionNeverTheWindow)
{
    if (const std::string why = testsupport::whyNoStallMount(); !why.empty()) GTEST_SKIP() << why;
    testsupport::TempDir backing, root;
    fs::create_directories(backing / "sounds");
    testsupport::writeSound(backing / "sounds" / "long.wav", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
                            testsupport::sine(44100 * 20, 2, 44100, 440));
    testsupport::StallMount stall(backing.path(), root / "mnt");
    forms::ControlSite::addLibraryPath(MELLORIN_CONTROLS_BUILD_DIR);
    RecordingReporter reporter;
    {
        Form1 form;
        form.show();
        auto* files = form.findChild<forms::FileListBox*>(QStringLiteral("Filelist"));
        auto* combo = form.findChild<QComboBox*>(QStringLiteral("Combo1"));
        auto* time = form.findChild<QLabel*>(QStringLiteral("lbltime"));
        auto& control = form.findChild<forms::ControlSite*>(QStringLiteral("MciMidi"))->control();
        const std::string sounds = hostfs::hostDrives().toDrivePath(stall.path() / "sounds");
        form.findChild<forms::DirListBox*>(QStringLiteral("DirList"))->setPath(sounds);
        combo->setCurrentIndex(3);
        emit combo->activated(3);
        ASSERT_TRUE(QTest::qWaitFor([&] { return files->path() == sounds && files->listedWhole(); }, 3000));
        ASSERT_EQ(files->count(), 1);
        QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualItemRect(files->item(0)).center());
        // The control opens the file on its worker; Filelist_Click shows it once it has.
        auto* file = form.findChild<QLabel*>(QStringLiteral("lblfile"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return file->text().endsWith(QStringLiteral("long.wav")); }, 3000));
        QTest::mouseClick(control.findChild<QToolButton*>(QStringLiteral("playPause")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return time->text() != QStringLiteral("0"); }, 3000));

        // The volume stops answering: what the decode thread read ahead plays out, then the
        // position stands.
        stall.block("read", "/sounds");
        ASSERT_TRUE(stall.waitUntilBlocked("read", 3s));
        QTest::qWait(1500);
        const QString stood = time->text();
        QTest::qWait(500);
        EXPECT_EQ(time->text(), stood) << "the position moved on without data";

        QElapsedTimer stopping;
        stopping.start();
        QTest::mouseClick(control.findChild<QToolButton*>(QStringLiteral("stop")), Qt::LeftButton);
        EXPECT_LT(stopping.elapsed(), 200) << "Stop waited on the blocked read";
        QElapsedTimer answering;
        answering.start();
        QTest::qWait(50);
        EXPECT_LT(answering.elapsed(), 200);
        stall.release();
    }
    EXPECT_TRUE(reporter.reports.empty());
}
