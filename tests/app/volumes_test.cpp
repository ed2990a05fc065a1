// Volumes plugged in and out while the program runs, through the whole program and the real
// media control from the build's controls folder, playing through SDL's dummy driver: real
// tmpfs volumes mounted under /media in a mount namespace of the test's own.
//
// The lists and the control share one drive table: a volume mounted after start opens and
// plays; one that goes while another takes its letter never opens the file of the old one,
// neither the file that the lists showed on it nor a file of the same name left under its
// mount point.

#include <sys/mount.h>

#include <filesystem>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "automation/runtime_error.h"
#include "automation/variant.h"
#include "forms/control_site.h"
#include "forms/lists.h"
#include "forms/picture.h"
#include "mci/contract.h"
#include "private_mounts.h"
#include "recording_reporter.h"
#include "shell/main_window.h"
#include "shell/stored_art.h"
#include "sound_files.h"

#include <sndfile.h>

namespace fs = std::filesystem;

namespace {

// The control's member that names the file it is preparing, "" once none is.
constexpr automation::DispId kPrepareFileName = mci::dispid::PrepareFileName;

void writeWav(const fs::path& file, int ms)
{
    testsupport::writeSound(file, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1},
                            testsupport::sine(44100LL * ms / 1000, 1, 44100, 440));
}

bool mountVolume(const fs::path& point)
{
    return mount("mellorin-volume", point.c_str(), "tmpfs", 0, "mode=0755") == 0;
}

class Volumes : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::inPrivateMounts()) GTEST_SKIP() << "no mount namespace for the test";
        forms::ControlSite::addLibraryPath(MELLORIN_CONTROLS_BUILD_DIR);
        fs::create_directories(first);
        fs::create_directories(second);
        // Under the first volume's mount point, hidden while it is mounted, seen once it goes.
        writeWav(first / "same.wav", 3000);
        form = std::make_unique<Form1>();
        form->show();
        // All sound files.
        auto* types = form->findChild<QComboBox*>(QStringLiteral("Combo1"));
        types->setCurrentIndex(3);
        emit types->activated(3);
    }

    void TearDown() override
    {
        form.reset();
        for (const fs::path& point : {first, second}) umount2(point.c_str(), MNT_DETACH);
    }

    forms::DriveListBox& drives() { return *form->findChild<forms::DriveListBox*>(QStringLiteral("DrvList")); }
    forms::FileListBox& files() { return *form->findChild<forms::FileListBox*>(QStringLiteral("Filelist")); }
    QString label(const char* name) { return form->findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    bool speakerShows(const char* storedFrame)
    {
        const auto* speaker = form->findChild<forms::PictureBox*>(QStringLiteral("PicIcon"));
        return speaker->picture().toImage() == storedPicture(QString::fromLatin1(storedFrame)).toImage();
    }

    // The row of the drive list that shows the volume at point, once the list has heard of it.
    int rowOf(const fs::path& point)
    {
        int found = -1;
        (void)QTest::qWaitFor(
            [&] {
                for (int i = 0; i < drives().count(); ++i)
                    if (drives().itemText(i).endsWith(QString::fromStdString(" [" + point.string() + "]"))) found = i;
                return found >= 0;
            },
            5000);
        return found;
    }
    // Chooses a drive in the list as the user does, which shows its root in the other lists.
    void choose(int row)
    {
        drives().setCurrentIndex(row);
        emit drives().activated(row);
    }
    void clickFile(const QString& name)
    {
        const auto found = files().findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        QTest::mouseClick(files().viewport(), Qt::LeftButton, {}, files().visualItemRect(found[0]).center());
        // The control opens the file on a worker of its own; the click's procedure runs, and the
        // displays follow, once it has answered.
        forms::ControlSite& control = *form->findChild<forms::ControlSite*>(QStringLiteral("MciMidi"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return automation::toText(control.get(kPrepareFileName)).empty(); }, 3000));
        QCoreApplication::processEvents();
    }
    QToolButton* playButton()
    {
        return form->findChild<forms::ControlSite*>(QStringLiteral("MciMidi"))
            ->control()
            .findChild<QToolButton*>("playPause");
    }
    QStringList lettersShown()
    {
        QStringList letters;
        for (int i = 0; i < drives().count(); ++i) letters << drives().itemText(i).left(2);
        return letters;
    }

    const fs::path first = "/media/ann/FIRST";
    const fs::path second = "/media/ann/SECOND";
    RecordingReporter reporter;
    std::unique_ptr<Form1> form;
};

}  // namespace

TEST_F(Volumes, AVolumeMountedAfterStartOpensAndPlaysAndOneThatTakesItsLetterOpensItsOwnFile)
{
    // Plugged in after start: listed, opened, played.
    ASSERT_TRUE(mountVolume(first));
    writeWav(first / "song.wav", 1000);
    const int firstRow = rowOf(first);
    ASSERT_GE(firstRow, 0) << "the drive list did not hear of the volume";
    const QString letter = drives().itemText(firstRow).left(2);
    choose(firstRow);
    ASSERT_EQ(files().path(), (letter + "\\").toStdString());
    clickFile(QStringLiteral("song.wav"));
    EXPECT_EQ(label("lblfile"), letter + "\\song.wav");
    EXPECT_EQ(label("lbltottime"), QStringLiteral("1"));
    QTest::mouseClick(playButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return label("lbltime") != QStringLiteral("0"); }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return speakerShows(":/frames/snd4.bmp"); }, 3000));

    // The same file chosen again while it plays: 0 and the idle frame at once.
    clickFile(QStringLiteral("song.wav"));
    EXPECT_EQ(label("lbltime"), QStringLiteral("0"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return speakerShows(":/frames/snd0.bmp"); }, 3000));

    // Unplugged while it plays; another volume takes its letter, and the old mount point shows
    // a file of the same name as the new volume's.
    ASSERT_EQ(umount2(first.c_str(), MNT_DETACH), 0);
    ASSERT_TRUE(mountVolume(second));
    writeWav(second / "same.wav", 500);
    const int secondRow = rowOf(second);
    ASSERT_GE(secondRow, 0);
    EXPECT_EQ(drives().itemText(secondRow).left(2), letter) << "the new volume takes the freed letter";
    EXPECT_EQ(lettersShown().removeDuplicates(), 0) << lettersShown().join(' ').toStdString();
    EXPECT_FALSE(drives().findText(QString::fromStdString(letter.toStdString() + " [" + first.string() + "]")) >= 0)
        << "the unplugged volume left the list";

    // The file list still shows the gone volume's file: a click on it names the path gone and
    // opens nothing.
    clickFile(QStringLiteral("song.wav"));
    ASSERT_EQ(reporter.reports.size(), 1u);
    EXPECT_EQ(reporter.reports[0].number(), automation::err::PathNotFound);
    EXPECT_EQ(reporter.reports[0].description(), ("Path not found: " + letter + "\\song.wav").toStdString());
    EXPECT_EQ(label("lblfile"), letter + "\\song.wav");

    // The new volume's file opens, never the old mount point's (3 s against 0.5 s), and plays.
    choose(secondRow);
    clickFile(QStringLiteral("same.wav"));
    EXPECT_EQ(label("lblfile"), letter + "\\same.wav");
    EXPECT_EQ(label("lbltottime"), QStringLiteral("0.5"));
    QTest::mouseClick(playButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return label("lbltime") == QStringLiteral("0.5"); }, 5000))
        << label("lbltime").toStdString();
    EXPECT_EQ(reporter.reports.size(), 1u);
}

// A storm of mount changes (thousands of mounts, hundreds of changes a second) is read at most
// once in a quarter of a second, and the last change is always read.
TEST(MountStorm, ReadsAtMostOnceInAQuarterSecondAndTheLastChangeAlways)
{
    if (!testsupport::inPrivateMounts()) GTEST_SKIP() << "no mount namespace for the test";
    const fs::path a = "/media/storm/A", b = "/media/storm/B";
    fs::create_directories(a);
    fs::create_directories(b);
    forms::DriveListBox drives;
    auto shows = [&](const fs::path& point) {
        for (int i = 0; i < drives.count(); ++i)
            if (drives.itemText(i).endsWith(QString::fromStdString(" [" + point.string() + "]"))) return true;
        return false;
    };
    auto* due = drives.findChild<QTimer*>(QStringLiteral("mountRereadDue"));
    ASSERT_NE(due, nullptr);

    ASSERT_TRUE(mountVolume(a));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(a); }, 3000)) << "the first change is read at once";
    drives.refresh();  // read just now, whatever the machine's load
    ASSERT_TRUE(mountVolume(b));
    ASSERT_TRUE(QTest::qWaitFor([&] { return due->isActive(); }, 3000)) << "the change was not heard";
    EXPECT_FALSE(shows(b)) << "read again within a quarter of a second";
    EXPECT_LE(due->interval(), forms::DriveListBox::kMountRereadMs);
    EXPECT_GT(due->interval(), 0);
    ASSERT_TRUE(QMetaObject::invokeMethod(due, "timeout", Qt::DirectConnection));
    EXPECT_TRUE(shows(b)) << "the last change is read when its time is up";
    for (const fs::path& point : {a, b}) umount2(point.c_str(), MNT_DETACH);
}
