// The browser chain on a tree of the tests' own: drive list, directory list, file list and the
// type chooser, driven as a user drives them.

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTest>

#include "forms/error_boundary.h"
#include "forms/lists.h"
#include "hostfs/drives.h"
#include "process_drives.h"
#include "shell/main_window.h"
#include "listed.h"
#include "recording_reporter.h"
#include "sound_files.h"

namespace {

// The item texts in row order, so comparing with a list of names checks the order of the rows too.
QStringList shown(const QListWidget& list)
{
    QStringList names;
    for (int i = 0; i < list.count(); ++i) names << list.item(i)->text();
    return names;
}

// Three temporary folders play the drives c, d and e. The helpers that change a list end by
// asserting listed() or listedTogether(), so a test reads the rows after that.
class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        fs::create_directories(c / "music" / "old");
        fs::create_directories(d / "songs");
        // Besides one plain file for each type, the names try the edges: upper case, a hidden
        // file, and e.au.txt, which holds .au but does not end in it.
        for (const char* name : {"a.wav", "B.WAV", "c.mid", "d.au", "notes.txt", ".hidden.wav", "e.au.txt"})
            testsupport::writeText(c / "music" / name, "x");
        for (const char* name : {"x.wav", "y.mid"}) testsupport::writeText(d / name, "x");
        testsupport::writeText(c / "music" / "old" / "z.wav", "x");

        // Each entry is the letter, the folder that serves as the drive's root, and its current
        // directory. Drive c starts in music, so its path reads c:\music. The table must stand
        // before Form1 is built, as the form takes its starting directory while loading.
        drives.emplace(hostfs::DriveTable({
            {'c', c.path(), c / "music"},
            {'d', d.path(), d.path()},
            {'e', e.path(), e.path()},
        }));
        form = std::make_unique<Form1>();
        form->show();
        ASSERT_TRUE(testsupport::listedTogether(dirs(), files()));
    }

    template <typename Control>
    Control& control(const char* name)
    {
        // A missing control throws its name, which fails the test with a readable message instead
        // of going on with a null pointer.
        auto* found = form->findChild<Control*>(QString::fromUtf8(name));
        if (!found) throw std::runtime_error(name);
        return *found;
    }
    forms::FileListBox& files() { return control<forms::FileListBox>("Filelist"); }
    forms::DirListBox& dirs() { return control<forms::DirListBox>("DirList"); }
    forms::DriveListBox& drive() { return control<forms::DriveListBox>("DrvList"); }

    // Chooses item index of the type chooser with the keyboard, as a user can.
    void chooseType(int index)
    {
        auto& combo = control<QComboBox>("Combo1");
        const int from = combo.currentIndex();
        // One loop runs at most. From -1, nothing chosen, to item 3 takes four presses of Down;
        // from 3 back to 0 takes three of Up.
        for (int i = from; i < index; ++i) QTest::keyClick(&combo, Qt::Key_Down);
        for (int i = from; i > index; --i) QTest::keyClick(&combo, Qt::Key_Up);
        ASSERT_EQ(combo.currentIndex(), index);
        ASSERT_TRUE(testsupport::listed(files()));
    }
    // As a choice in the drop-down list: straight to the row, as one choice of the user.
    void chooseDrive(int row)
    {
        drive().setCurrentIndex(row);
        // Setting the index in code does not emit activated(), which Qt keeps for choices by the
        // user, so the signal is sent by hand.
        emit drive().activated(row);
        ASSERT_TRUE(testsupport::listedTogether(dirs(), files()));
    }

    // Members are destroyed in reverse order: the form goes before the drive table, and the table
    // before the folders it names.
    testsupport::TempDir c, d, e;
    std::optional<testsupport::ProcessDrives> drives;
    std::unique_ptr<Form1> form;
    RecordingReporter reporter;
};

}  // namespace

TEST_F(BrowserTest, ListsNoFileBeforeATypeIsChosen)
{
    EXPECT_EQ(files().path(), "c:\\music");
    EXPECT_EQ(files().count(), 0);
    dirs().setPath("c:\\music\\old");
    ASSERT_TRUE(testsupport::listedTogether(dirs(), files()));
    EXPECT_EQ(files().path(), "c:\\music\\old");
    EXPECT_EQ(files().count(), 0);
}

TEST_F(BrowserTest, EachTypeShowsItsFilesWhateverTheLetterCase)
{
    struct Case {
        int index;
        QStringList expected;
    };
    // B.WAV comes after a.wav, so the order ignores case too; by character code the capital would
    // come first.
    const Case cases[] = {
        {0, {"a.wav", "B.WAV"}}, {1, {"c.mid"}}, {2, {"d.au"}}, {3, {"a.wav", "B.WAV", "c.mid", "d.au"}},
        {0, {"a.wav", "B.WAV"}},  // back from all three to one
    };
    for (const Case& c : cases) {
        chooseType(c.index);
        EXPECT_EQ(shown(files()), c.expected) << "item " << c.index;
    }
}

TEST_F(BrowserTest, ChosenTypeStaysAcrossDirectoryAndDriveChanges)
{
    chooseType(0);
    dirs().setPath("c:\\music\\old");
    ASSERT_TRUE(testsupport::listedTogether(dirs(), files()));
    EXPECT_EQ(shown(files()), QStringList{"z.wav"});

    chooseDrive(1);
    EXPECT_EQ(dirs().path(), "d:\\");
    EXPECT_EQ(files().path(), "d:\\");
    EXPECT_EQ(files().pattern(), "*.wav");
    // y.mid lies in the same folder and stays out: the type chosen on drive c still applies.
    EXPECT_EQ(shown(files()), QStringList{"x.wav"});
    EXPECT_TRUE(reporter.numbers().empty());
}

TEST_F(BrowserTest, ChoosingADriveShowsItsCurrentDirectory)
{
    dirs().setPath("c:\\music\\old");
    ASSERT_TRUE(testsupport::listedTogether(dirs(), files()));
    chooseDrive(1);
    chooseDrive(0);
    // The drive's current directory, not the directory last shown on it.
    EXPECT_EQ(dirs().path(), "c:\\music");
    EXPECT_EQ(files().path(), "c:\\music");
}

TEST_F(BrowserTest, AnUnreadableDriveIsReportedAndTheListsStayTogether)
{
    chooseType(3);
    // The folder goes after the form has loaded, so drive e stays in the table while reading it
    // fails.
    std::filesystem::remove_all(e.path());
    chooseDrive(2);

    ASSERT_EQ(reporter.numbers(), std::vector<int>{68});
    EXPECT_EQ(reporter.reports[0].description(),
              "Device unavailable: " + hostfs::hostDrives().drives()[2].designation())
        << "the report names the drive";
    // Everything is back on drive c, with the four files of item 3: a.wav, B.WAV, c.mid and d.au.
    EXPECT_EQ(dirs().path(), "c:\\music");
    EXPECT_EQ(drive().drive(), hostfs::hostDrives().drives()[0].designation());
    EXPECT_EQ(files().path(), "c:\\music");
    EXPECT_EQ(files().count(), 4);

    // The browser goes on working afterwards.
    chooseDrive(1);
    EXPECT_EQ(shown(files()), (QStringList{"x.wav", "y.mid"}));
}

TEST_F(BrowserTest, OnlyChoosingAnItemChangesThePattern)
{
    auto& combo = control<QComboBox>("Combo1");
    combo.setCurrentIndex(-1);
    emit combo.activated(-1);  // no item chosen: nothing changes
    EXPECT_EQ(files().pattern(), "*.mmmmmkjkbhbhbhlbhl");

    combo.setEditText(QStringLiteral("*.txt"));
    QTest::keyClick(&combo, Qt::Key_Return);
    EXPECT_EQ(files().pattern(), "*.mmmmmkjkbhbhbhlbhl");
    // notes.txt would show here if the typed text had become the pattern.
    EXPECT_EQ(files().count(), 0);
    EXPECT_EQ(combo.count(), 4);
}
