// The whole program with the real media control from the build's controls folder, playing
// through SDL's dummy driver in real time: choose a type, click a file, play it to its end.

#include <filesystem>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "forms/control_site.h"
#include "forms/error_boundary.h"
#include "forms/lists.h"
#include "forms/picture.h"
#include "hostfs/drives.h"
#include "shell/main_window.h"
#include "shell/stored_art.h"
#include "listed.h"
#include "recording_reporter.h"
#include "sound_files.h"

#include <sndfile.h>

namespace {

bool shows(const forms::PictureBox& box, const char* storedFrame)
{
    return box.picture().toImage() == storedPicture(QString::fromLatin1(storedFrame)).toImage();
}

}  // namespace

TEST(EndToEnd, ChooseClickPlayAndFollowToTheEnd)
{
    testsupport::TempDir root;
    std::filesystem::create_directories(root / "sounds");
    testsupport::writeSound(root / "sounds" / "chime.wav", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
                            testsupport::sine(44100 * 3 / 4, 2, 44100, 440));
    testsupport::writeText(root / "sounds" / "readme.txt", "not a sound");
    // The working directory holds no frames: the stored ones are shown.
    std::filesystem::current_path(root.path());
    // The host's own drives, as the media control translates paths with them.
    const std::string sounds = hostfs::hostDrives().toDrivePath(root / "sounds");

    RecordingReporter reporter;
    Form1 form;
    form.show();
    form.findChild<forms::DirListBox*>(QStringLiteral("DirList"))->setPath(sounds);
    auto* files = form.findChild<forms::FileListBox*>(QStringLiteral("Filelist"));
    auto* combo = form.findChild<QComboBox*>(QStringLiteral("Combo1"));
    auto* speaker = form.findChild<forms::PictureBox*>(QStringLiteral("PicIcon"));
    auto label = [&](const char* name) { return form.findChild<QLabel*>(QString::fromLatin1(name))->text(); };
    ASSERT_TRUE(testsupport::listedTogether(*form.findChild<forms::DirListBox*>(QStringLiteral("DirList")), *files));
    ASSERT_EQ(files->path(), sounds);
    ASSERT_EQ(files->count(), 0);

    // From no item chosen, the fourth item is four presses down.
    for (int i = 0; i < 4; ++i) QTest::keyClick(combo, Qt::Key_Down);
    ASSERT_EQ(combo->currentText().toStdString(), "All Sound Files");
    ASSERT_TRUE(testsupport::listed(*files));
    ASSERT_EQ(files->count(), 1);

    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualItemRect(files->item(0)).center());
    const QString chime = QString::fromStdString(sounds + "\\chime.wav");
    // The control opens it on a worker; the labels follow its answer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return label("lblfile") == chime; }, 5000)) << label("lblfile").toStdString();
    EXPECT_EQ(label("lbltottime"), QStringLiteral("0.75"));
    EXPECT_EQ(label("lbltime"), QStringLiteral("0"));
    EXPECT_EQ(form.findChild<forms::ControlSite*>(QStringLiteral("MciMidi"))->control().toolTip(), chime);

    QToolButton* play = nullptr;
    for (auto* button : form.findChildren<QToolButton*>())
        if (button->accessibleName() == QStringLiteral("Play")) play = button;
    ASSERT_NE(play, nullptr);
    QTest::mouseClick(play, Qt::LeftButton);

    // While it plays, the time moves and the speaker shows the fourth playing frame.
    EXPECT_TRUE(QTest::qWaitFor([&] { return label("lbltime") != QStringLiteral("0"); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(*speaker, ":/frames/snd4.bmp"); }, 5000));
    // At the end: the total time, and the idle frame.
    EXPECT_TRUE(QTest::qWaitFor([&] { return label("lbltime") == QStringLiteral("0.75"); }, 5000))
        << label("lbltime").toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(*speaker, ":/frames/snd0.bmp"); }, 5000));
    EXPECT_TRUE(reporter.reports.empty()) << reporter.reports.front().description();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    forms::ControlSite::addLibraryPath(MELLORIN_CONTROLS_BUILD_DIR);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
