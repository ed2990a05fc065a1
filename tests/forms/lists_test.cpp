#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <set>

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include "atspi_ear.h"
#include "automation/runtime_error.h"
#include "forms/error_boundary.h"
#include "forms/lists.h"
#include "hostfs/listing.h"
#include "listed.h"
#include "process_drives.h"
#include "recording_reporter.h"
#include "shown_text.h"
#include "sound_files.h"
#include "without_root.h"
#include "error_of.h"

using automation::RuntimeError;
namespace fs = std::filesystem;

namespace {

// Takes the plain item texts in row order; the indentation of a directory row is not part of its
// text and has to be measured separately.
QStringList rowsOf(const QListWidget& list)
{
    QStringList rows;
    for (int i = 0; i < list.count(); ++i) rows << list.item(i)->text();
    return rows;
}

// In viewport coordinates. The row must exist and be scrolled into view, or the point lies outside
// the area that a click can hit.
QPoint centreOf(QListWidget& list, int row) { return list.visualItemRect(list.item(row)).center(); }

// Sent to the viewport, since that child widget is where an item view receives its mouse events.
void click(QListWidget& list, int row) { QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, centreOf(list, row)); }

// What the window system delivers for a double-click: press, release, double-click, release.
void doubleClick(QListWidget& list, int row)
{
    // Worked out once, because the double-click may refill the list before the last release.
    // Opening Jazz from row 3 of Music leaves rows 0 to 2, so asking for row 3 again would find no
    // item.
    const QPoint at = centreOf(list, row);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, at);
}

// Drives over directories of the test's own:
//   d: a music tree, at its root;
//   e: a second tree whose current directory is e:\sub\deeper;
//   f: a drive whose volume has gone.
class Lists : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* dir : {"Music", "Music/Jazz", "Music/rock", "Music/Blues", "Music/.cache", "docs"})
            fs::create_directory(d / dir);
        for (const char* file : {"Music/a.wav", "Music/LOUD.WAV", "Music/b.mid", "Music/c.au", "Music/notes.txt",
                                 "Music/.hidden.wav", "Music/back\\slash.wav", "Music/\xff\xfe.au", "top.wav"})
            testsupport::writeText(d / file, "x");
        fs::create_directories(e / "sub" / "deeper");
        processDrives.emplace(hostfs::DriveTable({
            {'d', d.path(), d.path()},
            {'e', e.path(), e.path() / "sub" / "deeper"},
            {'f', d / "unplugged", d / "unplugged"},
        }));
        window.resize(400, 600);
    }

    static std::string designation(char letter)
    {
        return hostfs::hostDrives().driveOf(std::string{letter, ':'}).designation();
    }

    testsupport::TempDir d, e;
    std::optional<testsupport::ProcessDrives> processDrives;  // made before the window, gone after it
    // Parent of the boxes that the tests create as locals. Those are destroyed before the fixture
    // and detach themselves, so the window never deletes a stack object.
    QWidget window;
};

}  // namespace

TEST(HostLists, StartOnTheHostsCurrentDriveAndDirectory)
{
    QWidget window;
    forms::DriveListBox drives(&window);
    forms::DirListBox dirs(&window);
    forms::FileListBox files(&window);
    // Boxes built without a table use this one. The expected values are asked of it as well,
    // because the current drive and directory depend on where the tests are started.
    const hostfs::DriveTable& host = hostfs::hostDrives();
    EXPECT_EQ(drives.itemText(0), QStringLiteral("c: [/]"));
    EXPECT_EQ(drives.drive(), host.currentDrive().designation());
    EXPECT_EQ(dirs.path(), host.toDrivePath(fs::current_path()));
    EXPECT_EQ(files.path(), dirs.path());
    EXPECT_EQ(files.pattern(), "*.*");
}

TEST_F(Lists, AccessibleNames)
{
    forms::DriveListBox drives(&window);
    forms::DirListBox dirs(&window);
    forms::FileListBox files(&window);
    EXPECT_EQ(drives.accessibleName(), QStringLiteral("Drives"));
    EXPECT_EQ(dirs.accessibleName(), QStringLiteral("Directories"));
    EXPECT_EQ(files.accessibleName(), QStringLiteral("Files"));
}

TEST_F(Lists, DriveListShowsDesignationsAndSignalsOnlyTheUsersChoice)
{
    forms::DriveListBox drives(&window);
    window.show();
    QSignalSpy changed(&drives, &forms::DriveListBox::changed);
    ASSERT_EQ(drives.count(), 3);
    EXPECT_EQ(drives.itemText(0).toStdString(), "d: [" + d.path().string() + "]");
    EXPECT_EQ(drives.drive(), designation('d'));

    drives.setDrive("E:");
    EXPECT_EQ(drives.drive(), designation('e'));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(errorOf([&] { drives.setDrive("q:"); }), 68);
    EXPECT_EQ(drives.drive(), designation('e'));

    drives.setFocus();
    QTest::keyClick(&drives, Qt::Key_Up);
    EXPECT_EQ(drives.drive(), designation('d'));
    EXPECT_EQ(changed.count(), 1);

    // Choosing the drive already chosen is no change.
    emit drives.activated(0);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(Lists, DirListShowsAncestorsAndSortedChildren)
{
    forms::DirListBox dirs(&window);
    EXPECT_EQ(dirs.path(), "d:\\");
    EXPECT_EQ(rowsOf(dirs), (QStringList{"d:\\", "docs", "Music"}));

    dirs.setPath("d:\\Music");
    ASSERT_TRUE(testsupport::listed(dirs));
    EXPECT_EQ(dirs.path(), "d:\\Music");
    EXPECT_EQ(rowsOf(dirs), (QStringList{"d:\\", "Music", "Blues", "Jazz", "rock"}));
    EXPECT_EQ(dirs.currentRow(), 1);
    EXPECT_TRUE(dirs.item(1)->isSelected());

    dirs.setPath("D:\\Music\\Jazz\\");
    ASSERT_TRUE(testsupport::listed(dirs));
    EXPECT_EQ(dirs.path(), "d:\\Music\\Jazz");
    EXPECT_EQ(rowsOf(dirs), (QStringList{"d:\\", "Music", "Jazz"}));
    EXPECT_EQ(dirs.currentRow(), 2);
}

TEST_F(Lists, DirListIndentsOneLevelPerDepth)
{
    fs::create_directories(d / "aa" / "aa" / "aa");
    forms::DirListBox dirs(&window);
    dirs.setPath("d:\\aa\\aa");
    ASSERT_TRUE(testsupport::listed(dirs));
    ASSERT_EQ(rowsOf(dirs), (QStringList{"d:\\", "aa", "aa", "aa"}));
    // Rows 1 to 3 have the same text; only their depth tells them apart.
    QStyleOptionViewItem option;
    option.initFrom(&dirs);
    auto width = [&](int row) { return dirs.itemDelegate()->sizeHint(option, dirs.model()->index(row, 0)).width(); };
    EXPECT_LT(width(1), width(2));
    EXPECT_EQ(width(3) - width(2), width(2) - width(1));
}

TEST_F(Lists, DriveDesignationGoesToThatDrivesCurrentDirectory)
{
    forms::DirListBox dirs(&window);
    QSignalSpy changed(&dirs, &forms::DirListBox::changed);
    dirs.setPath(designation('e'));
    ASSERT_TRUE(testsupport::listed(dirs));
    EXPECT_EQ(dirs.path(), "e:\\sub\\deeper");
    EXPECT_EQ(rowsOf(dirs), (QStringList{"e:\\", "sub", "deeper"}));
    dirs.setPath("d:");
    ASSERT_TRUE(testsupport::listed(dirs));
    EXPECT_EQ(dirs.path(), "d:\\");
    dirs.setPath("d:\\");
    ASSERT_TRUE(testsupport::listed(dirs));
    EXPECT_EQ(changed.count(), 3);  // every set, even to where it already is
}

TEST_F(Lists, DirListDoubleClickAndEnterChangeDirectorySingleClickOnlySelects)
{
    forms::DirListBox dirs(&window);
    dirs.setPath("d:\\Music");
    ASSERT_TRUE(testsupport::listed(dirs));
    window.show();
    QSignalSpy changed(&dirs, &forms::DirListBox::changed);

    click(dirs, 3);
    EXPECT_EQ(dirs.path(), "d:\\Music");
    EXPECT_TRUE(dirs.item(3)->isSelected());
    EXPECT_EQ(changed.count(), 0);

    doubleClick(dirs, 3);
    EXPECT_EQ(dirs.path(), "d:\\Music\\Jazz");
    EXPECT_EQ(changed.count(), 1);

    doubleClick(dirs, 0);
    EXPECT_EQ(dirs.path(), "d:\\");
    EXPECT_EQ(changed.count(), 2);

    // From the root (row 0) down to docs, then Music, and in with Enter.
    dirs.setFocus();
    QTest::keyClick(dirs.viewport(), Qt::Key_Down);
    QTest::keyClick(dirs.viewport(), Qt::Key_Down);
    EXPECT_EQ(changed.count(), 2);
    QTest::keyClick(dirs.viewport(), Qt::Key_Return);
    EXPECT_EQ(dirs.path(), "d:\\Music");
    EXPECT_EQ(changed.count(), 3);

    doubleClick(dirs, 0);  // the root is the ancestor on top
    EXPECT_EQ(dirs.path(), "d:\\");
}

TEST_F(Lists, DirListSetPathFailureKeepsTheOldDirectory)
{
    testsupport::writeText(d / "Music" / "file-not-dir", "x");
    forms::DirListBox dirs(&window);
    dirs.setPath("d:\\Music");
    ASSERT_TRUE(testsupport::listed(dirs));
    const QStringList before = rowsOf(dirs);
    QSignalSpy changed(&dirs, &forms::DirListBox::changed);

    const struct {
        const char* path;
        int error;
    } cases[] = {
        {"d:\\Nowhere", 76},
        {"d:\\Music\\file-not-dir", 76},
        {"d:\\Music\\file-not-dir\\below", 76},
        {"q:\\", 76},
        {"not a path", 76},
        {"q:", 68},
        {"f:", 68},
        {"f:\\", 68},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf([&] { dirs.setPath(c.path); }), c.error) << c.path;
        EXPECT_EQ(dirs.path(), "d:\\Music") << c.path;
        EXPECT_EQ(rowsOf(dirs), before) << c.path;
    }
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Lists, DirListDoubleClickOnAVanishedDirectoryIsReportedAndChangesNothing)
{
    RecordingReporter reporter;
    forms::DirListBox dirs(&window);
    dirs.setPath("d:\\Music");
    ASSERT_TRUE(testsupport::listed(dirs));
    window.show();
    QSignalSpy changed(&dirs, &forms::DirListBox::changed);
    fs::remove(d / "Music" / "Jazz");

    doubleClick(dirs, 3);
    EXPECT_EQ(reporter.numbers(), std::vector<int>{76});
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(dirs.path(), "d:\\Music");
    EXPECT_EQ(rowsOf(dirs), (QStringList{"d:\\", "Music", "Blues", "Jazz", "rock"}));
}

// Each list says when it shows the whole of a path's listing: a small folder before the setter
// returns; one of more rows than go in at once only when the last of them is in (the lists
// share that step; the file list's listing is the quicker to make).
TEST_F(Lists, EachListSaysWhenItHasListedAPath)
{
    fs::create_directory(d / "many");
    constexpr int kMany = 10001;  // one more than go in at once
    for (int i = 0; i < kMany; ++i) std::ofstream(d / "many" / (std::to_string(i) + ".wav"));
    forms::DirListBox dirs(&window);
    forms::FileListBox files(&window);
    struct Case {
        forms::ListControl* list;
        std::function<void(const std::string&)> setPath;
        const char* large;  // nullptr: none
    };
    for (const Case& c : {Case{&dirs, [&](const std::string& p) { dirs.setPath(p); }, nullptr},
                          Case{&files, [&](const std::string& p) { files.setPath(p); }, "d:\\many"}}) {
        SCOPED_TRACE(c.list->accessibleName().toStdString());
        std::vector<std::pair<std::string, int>> listed;
        const QMetaObject::Connection said =
            QObject::connect(c.list, &forms::ListControl::listed,
                             [&](const std::string& path) { listed.emplace_back(path, c.list->count()); });

        c.setPath("d:\\Music");
        ASSERT_EQ(listed.size(), 1u) << "not said before the setter returned";
        EXPECT_EQ(listed.front(), std::make_pair(std::string("d:\\Music"), c.list->count()));
        EXPECT_TRUE(c.list->listedWhole());
        listed.clear();

        if (c.large) {
            c.setPath(c.large);
            EXPECT_TRUE(listed.empty());
            EXPECT_FALSE(c.list->listedWhole());
            ASSERT_TRUE(QTest::qWaitFor([&] { return !listed.empty(); }, 10000));
            EXPECT_EQ(listed, (std::vector<std::pair<std::string, int>>{{c.large, kMany}}));
            EXPECT_TRUE(c.list->listedWhole());
        }
        QObject::disconnect(said);
    }
}

TEST_F(Lists, FileListFiltersByPattern)
{
    forms::FileListBox files(&window);
    files.setPath("d:\\Music");
    ASSERT_TRUE(testsupport::listed(files));
    EXPECT_EQ(files.path(), "d:\\Music");
    const QString standIn = QString::fromUtf8(hostfs::kBackslashStandIn.data(), hostfs::kBackslashStandIn.size());
    const QString undecodable = QString::fromUtf8("\xff\xfe.au");
    EXPECT_TRUE(undecodable.contains(QChar::ReplacementCharacter));

    const struct {
        const char* pattern;
        QStringList rows;
    } cases[] = {
        {"*.wav", {"a.wav", "back" + standIn + "slash.wav", "LOUD.WAV"}},
        {"*.WAV", {"a.wav", "back" + standIn + "slash.wav", "LOUD.WAV"}},
        {"*.mid", {"b.mid"}},
        {"*.au", {"c.au", undecodable}},
        {"*.mid;*.wav;*.au", {"a.wav", "b.mid", "back" + standIn + "slash.wav", "c.au", "LOUD.WAV", undecodable}},
        {"*.mmmmmkjkbhbhbhlbhl", {}},
    };
    for (const auto& c : cases) {
        files.setPattern(c.pattern);
        ASSERT_TRUE(testsupport::listed(files));
        EXPECT_EQ(files.pattern(), c.pattern);
        EXPECT_EQ(rowsOf(files), c.rows) << c.pattern;
    }
}

TEST_F(Lists, FileListPatternStaysAcrossDirectories)
{
    forms::FileListBox files(&window);
    files.setPattern("*.wav");
    ASSERT_TRUE(testsupport::listed(files));
    EXPECT_EQ(rowsOf(files), QStringList{"top.wav"});
    files.setPath("d:\\Music\\Jazz");
    ASSERT_TRUE(testsupport::listed(files));
    EXPECT_EQ(rowsOf(files), QStringList{});
    files.setPath("d:\\Music");
    ASSERT_TRUE(testsupport::listed(files));
    EXPECT_EQ(files.pattern(), "*.wav");
    EXPECT_EQ(rowsOf(files).size(), 3);
}

TEST_F(Lists, FileNameIsTheListedName)
{
    forms::FileListBox files(&window);
    files.setPattern("*.wav;*.au");
    ASSERT_TRUE(testsupport::listed(files));
    files.setPath("d:\\Music");
    ASSERT_TRUE(testsupport::listed(files));
    window.show();
    EXPECT_EQ(files.fileName(), "");
    const struct {
        int row;
        std::string name;
    } cases[] = {{0, "a.wav"},
                 {1, "back" + std::string(hostfs::kBackslashStandIn) + "slash.wav"},
                 {4, "\xff\xfe.au"},
                 {2, "c.au"}};
    for (const auto& c : cases) {
        click(files, c.row);
        EXPECT_EQ(files.fileName(), c.name);
    }
    files.setPattern("*.mid");
    ASSERT_TRUE(testsupport::listed(files));
    EXPECT_EQ(files.fileName(), "");
}

// Names that hold a backslash, the stand-in shown for one, or the mark that escapes it, next to
// a folder whose path spells the same with a separator: each listed entry leads to itself.
TEST(ListedNames, EveryListedFileAndFolderLeadsToItself)
{
    testsupport::TempDir root;
    const std::string standIn(hostfs::kBackslashStandIn), mark(hostfs::kLiteralMark);
    const std::vector<std::string> names = {"back\\slash",           "back" + standIn + "slash",
                                            "back" + mark + "slash", "back" + mark + standIn + "slash",
                                            "\\" + standIn,          standIn + "\\"};
    fs::create_directories(root / "back" / "slash.wav");  // what "back\slash.wav" must not reach
    testsupport::writeText(root / "back" / "slash.wav" / "inside.wav", "x");
    for (const std::string& name : names) {
        testsupport::writeText(root / (name + ".wav"), name);
        fs::create_directory(root / name);
        testsupport::writeText(root / name / "inside.wav", name);
    }
    const testsupport::ProcessDrives processDrives(hostfs::DriveTable({{'d', root.path(), root.path()}}));
    const hostfs::DriveTable& table = hostfs::hostDrives();
    QWidget window;
    window.resize(400, 600);
    forms::FileListBox files(&window);
    forms::DirListBox dirs(&window);
    window.show();

    files.setPattern("*.wav");
    ASSERT_TRUE(testsupport::listed(files));
    ASSERT_EQ(files.count(), static_cast<int>(names.size()));
    for (int row = 0; row < files.count(); ++row) {
        click(files, row);
        const fs::path host = table.toHostPath(files.path() + "\\" + files.fileName());
        EXPECT_TRUE(fs::is_regular_file(host)) << files.fileName();
        EXPECT_EQ(host.parent_path(), root.path());
        EXPECT_EQ(files.item(row)->text().toStdString(), files.fileName());
    }
    std::set<fs::path> reached;
    for (const std::string& name : names) {
        dirs.setPath("d:\\");
        ASSERT_TRUE(testsupport::listed(dirs));
        const auto found = dirs.findItems(QString::fromStdString(hostfs::shownName(name)), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name;
        doubleClick(dirs, dirs.row(found[0]));
        EXPECT_EQ(table.toHostPath(dirs.path()), root / name) << dirs.path();
        files.setPath(dirs.path());
        ASSERT_TRUE(testsupport::listed(files));
        EXPECT_EQ(table.toHostPath(files.path()), root / name) << "the file list's path maps back to the same folder";
        reached.insert(table.toHostPath(dirs.path()));
    }
    EXPECT_EQ(reached.size(), names.size());
}

TEST_F(Lists, FileListClickedByMouseAndArrowKeysNotByRelisting)
{
    forms::FileListBox files(&window);
    files.setPattern("*.wav");
    ASSERT_TRUE(testsupport::listed(files));
    files.setPath("d:\\Music");
    ASSERT_TRUE(testsupport::listed(files));
    window.show();
    QSignalSpy clicked(&files, &forms::FileListBox::clicked);

    click(files, 2);
    EXPECT_EQ(clicked.count(), 1);
    click(files, 2);  // again on the same entry
    EXPECT_EQ(clicked.count(), 2);
    EXPECT_EQ(files.fileName(), "LOUD.WAV");

    files.setFocus();
    QTest::keyClick(files.viewport(), Qt::Key_Up);
    EXPECT_EQ(clicked.count(), 3);
    EXPECT_EQ(files.fileName(), "back" + std::string(hostfs::kBackslashStandIn) + "slash.wav");
    QTest::keyClick(files.viewport(), Qt::Key_Down);
    EXPECT_EQ(clicked.count(), 4);
    QTest::keyClick(files.viewport(), Qt::Key_Down);  // already at the end
    EXPECT_EQ(clicked.count(), 4);

    files.setPattern("*.mid;*.wav;*.au");
    ASSERT_TRUE(testsupport::listed(files));
    files.setPath("d:\\");
    ASSERT_TRUE(testsupport::listed(files));
    files.setPath("d:\\Music");
    ASSERT_TRUE(testsupport::listed(files));
    EXPECT_EQ(clicked.count(), 4);
}

// Enter and a double-click ask to play the selected entry, Space to play or pause; neither
// chooses an entry, and Enter with none selected asks nothing.
TEST_F(Lists, FileListAsksToPlayByEnterAndDoubleClickAndToPlayOrPauseBySpace)
{
    forms::FileListBox files(&window);
    files.setPattern("*.wav");
    files.setPath("d:\\Music");
    window.show();
    files.setFocus();
    QSignalSpy clicked(&files, &forms::FileListBox::clicked);
    QSignalSpy play(&files, &forms::FileListBox::playRequested);
    QSignalSpy playPause(&files, &forms::FileListBox::playPauseRequested);

    QTest::keyClick(&files, Qt::Key_Return);
    EXPECT_EQ(play.count(), 0) << "nothing selected";
    click(files, 1);
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Return, Qt::KeyboardModifiers{}},
                                         std::pair{Qt::Key_Enter, Qt::KeyboardModifiers{Qt::KeypadModifier}}})
        QTest::keyClick(&files, key, modifiers);
    EXPECT_EQ(play.count(), 2);
    doubleClick(files, 2);
    EXPECT_EQ(play.count(), 3);
    EXPECT_EQ(clicked.count(), 2) << "the double-click's first click chose the entry, its second did not";
    EXPECT_EQ(files.fileName(), "LOUD.WAV");

    QTest::keyClick(&files, Qt::Key_Space);
    EXPECT_EQ(playPause.count(), 1);
    EXPECT_EQ(play.count(), 3);
    EXPECT_EQ(files.fileName(), "LOUD.WAV") << "Space chooses nothing";
    EXPECT_EQ(clicked.count(), 2);
}

// Type-ahead takes a name with spaces in it: a Space that follows a key typed into a name within
// the platform's interval goes on the name.
TEST_F(Lists, ASpaceTypedIntoANameFindsThatName)
{
    for (const char* name : {"kick.wav", "kick dry.wav", "kick wet.wav"}) testsupport::writeText(d / name, "");
    forms::FileListBox files(&window);
    files.setPattern("*.wav");
    files.setPath("d:\\");
    window.show();
    files.setFocus();
    QSignalSpy playPause(&files, &forms::FileListBox::playPauseRequested);
    const int interval = QApplication::keyboardInputInterval();
    QApplication::setKeyboardInputInterval(60 * 60 * 1000);  // however slow the machine
    QTest::keyClicks(&files, "kick w");
    EXPECT_EQ(files.fileName(), "kick wet.wav");
    EXPECT_EQ(playPause.count(), 0);
    QApplication::setKeyboardInputInterval(0);  // the name is long typed
    QTest::keyClick(&files, Qt::Key_Space);
    QApplication::setKeyboardInputInterval(interval);
    EXPECT_EQ(playPause.count(), 1);
    EXPECT_EQ(files.fileName(), "kick wet.wav");
}

TEST_F(Lists, FileListSetPathFailureKeepsTheOldList)
{
    forms::FileListBox files(&window);
    files.setPattern("*.wav");
    ASSERT_TRUE(testsupport::listed(files));
    files.setPath("d:\\Music");
    ASSERT_TRUE(testsupport::listed(files));
    const QStringList before = rowsOf(files);
    for (const auto& [path, error] : {std::pair{"d:\\Nowhere", 76}, {"f:\\", 68}, {"q:", 68}}) {
        EXPECT_EQ(errorOf([&] { files.setPath(path); }), error) << path;
        EXPECT_EQ(files.path(), "d:\\Music");
        EXPECT_EQ(rowsOf(files), before);
    }
    fs::remove_all(d / "Music");
    EXPECT_EQ(errorOf([&] { files.setPattern("*.au"); }), 76);
    EXPECT_EQ(files.pattern(), "*.wav");
    EXPECT_EQ(rowsOf(files), before);
}

// The chain the main window builds: the drive list feeds the directory list, which feeds the
// file list. A drive that fails sends the drive list back to the directory list's drive.
TEST_F(Lists, ChainStaysInAgreementWhenADriveHasGone)
{
    RecordingReporter reporter;
    forms::DriveListBox drives(&window);
    forms::DirListBox dirs(&window);
    forms::FileListBox files(&window);
    QObject::connect(&drives, &forms::DriveListBox::changed, [&] {
        if (!forms::runEventProcedure(&drives, [&] { dirs.setPath(drives.drive()); })) drives.setDrive(dirs.path());
    });
    QObject::connect(&dirs, &forms::DirListBox::changed,
                     [&] { forms::runEventProcedure(&files, [&] { files.setPath(dirs.path()); }); });
    files.setPattern("*.wav");
    ASSERT_TRUE(testsupport::listed(files));
    window.show();
    drives.setFocus();

    QTest::keyClick(&drives, Qt::Key_Down);  // to e:
    EXPECT_EQ(dirs.path(), "e:\\sub\\deeper");
    EXPECT_EQ(files.path(), "e:\\sub\\deeper");

    QTest::keyClick(&drives, Qt::Key_Down);  // to f:, whose volume has gone
    EXPECT_EQ(reporter.numbers(), std::vector<int>{68});
    EXPECT_EQ(drives.drive(), designation('e'));
    EXPECT_EQ(dirs.path(), "e:\\sub\\deeper");
    EXPECT_EQ(files.path(), "e:\\sub\\deeper");

    QTest::keyClick(&drives, Qt::Key_Up);  // back to d:
    EXPECT_EQ(dirs.path(), "d:\\");
    EXPECT_EQ(rowsOf(files), QStringList{"top.wav"});
    EXPECT_EQ(reporter.reports.size(), 1u);
}

namespace {

// Gives the text of the runtime error that f throws, or an empty string if it throws nothing.
// Other exceptions pass through and fail the test.
std::string descriptionOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const RuntimeError& e) {
        return e.description();
    }
    return "";
}

// The interface belongs to Qt's accessibility cache, so callers must not delete it.
QAccessibleInterface* accessibleOf(QWidget& widget) { return QAccessible::queryAccessibleInterface(&widget); }

}  // namespace

TEST_F(Lists, FailuresNameThePathOrDriveAndTheReason)
{
    forms::DirListBox dirs(&window);
    forms::FileListBox files(&window);
    const fs::path locked = d / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::none);
    fs::permissions(d.path(), fs::perms::others_exec, fs::perm_options::add);
    const std::string longName(300, 'x');

    const struct {
        std::string path;
        std::string description;
    } cases[] = {
        {"d:\\locked", "Path/File access error: d:\\locked: permission denied"},
        {"d:\\" + longName, "Path/File access error: d:\\" + longName + ": file name too long"},
        {"d:\\Nowhere", "Path not found: d:\\Nowhere: no such file or directory"},
        {"q:\\music", "Path not found: q:\\music"},
        {"q:", "Device unavailable: q:"},
        {designation('f'), "Device unavailable: " + designation('f')},
        {"f:\\", "Device unavailable: " + designation('f')},
    };
    testsupport::WithoutRootPrivileges asUser;
    for (const auto& c : cases) {
        EXPECT_EQ(descriptionOf([&] { dirs.setPath(c.path); }), c.description) << c.path;
        EXPECT_EQ(descriptionOf([&] { files.setPath(c.path); }), c.description) << c.path;
    }
}

TEST_F(Lists, ARowWhoseNameIsCutShowsItWholeAsATooltip)
{
    const std::string longName = "A very long name of a song that no list this narrow can show.wav";
    testsupport::writeText(d / longName, "x");
    forms::FileListBox files(&window);
    files.setPattern("*.wav");
    ASSERT_TRUE(testsupport::listed(files));
    files.setGeometry(0, 0, 120, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(rowsOf(files), (QStringList{QString::fromStdString(longName), "top.wav"}));

    auto hover = [&](int row) {
        const QPoint at = centreOf(files, row);
        QHelpEvent tip(QEvent::ToolTip, at, files.viewport()->mapToGlobal(at));
        QApplication::sendEvent(files.viewport(), &tip);
    };
    hover(0);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(testsupport::shownToolTip().toStdString(), longName);
    hover(1);
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); })) << "a name shown whole needs no tooltip";
}

// A screen reader meets the rows in view, not the thousands below them, and each row as the
// list shows it.
TEST_F(Lists, AScreenReaderMeetsEveryRowAndIsToldNotToWalkThem)
{
    fs::create_directory(d / "many");
    for (int i = 0; i < 3000; ++i)
        testsupport::writeText(d / "many" / ("Track " + std::to_string(10000 + i) + ".wav"), "");
    forms::FileListBox files(&window);
    files.setGeometry(0, 0, 200, 300);
    files.setPath("d:\\many");
    ASSERT_TRUE(testsupport::listed(files));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(files.count(), 3000);

    QAccessibleInterface* list = accessibleOf(files);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Files"));
    // "Files, list, 3000 items", not the rows in view.
    EXPECT_EQ(list->childCount(), 3000);
    // A table of one column, which the bridge reports as managing its descendants.
    ASSERT_NE(list->tableInterface(), nullptr);
    EXPECT_EQ(list->tableInterface()->rowCount(), 3000);
    EXPECT_EQ(list->tableInterface()->columnCount(), 1);
    for (const int i : {0, 1, 2000, 2999}) {
        QAccessibleInterface* row = list->child(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(row->text(QAccessible::Name), files.item(i)->text());
        EXPECT_EQ(list->indexOfChild(row), i);
        EXPECT_EQ(row->parent(), list);
        EXPECT_EQ(row->state().offscreen, i > 100) << i;
    }
    EXPECT_EQ(list->child(3000), nullptr);

    files.scrollToItem(files.item(2000), QAbstractItemView::PositionAtTop);
    files.setCurrentRow(2001);
    QAccessibleInterface* current = list->child(2001);
    EXPECT_TRUE(current->state().selected);
    EXPECT_FALSE(list->child(2000)->state().selected);
    EXPECT_EQ(list->tableInterface()->selectedRows(), QList<int>{2001});
    const QRect rowArea = files.visualRect(files.model()->index(2001, 0));
    EXPECT_EQ(current->rect(), QRect(files.viewport()->mapToGlobal(rowArea.topLeft()), rowArea.size()));

    // A row's object goes with the row when the list shows another directory: none is left
    // behind, invalid, for a reader to ask about.
    const QAccessible::Id currentId = QAccessible::uniqueId(current);
    files.setPath("d:\\Music");
    ASSERT_TRUE(testsupport::listed(files));
    EXPECT_EQ(QAccessible::accessibleInterface(currentId), nullptr);
    EXPECT_EQ(list->childCount(), files.count());
}

// Focus from the keyboard on a list with nothing chosen leaves no row current; the first Down
// or Up chooses the first row, as a click on it would.
TEST_F(Lists, TheFirstDownAfterFocusChoosesTheFirstRow)
{
    forms::FileListBox files(&window);
    files.setPattern("*.wav");
    ASSERT_TRUE(testsupport::listed(files));
    files.setPath("d:\\Music");
    ASSERT_TRUE(testsupport::listed(files));
    QWidget before(&window);
    before.setFocusPolicy(Qt::StrongFocus);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy clicked(&files, &forms::FileListBox::clicked);
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
        files.clearSelection();
        files.setCurrentItem(nullptr);
        before.setFocus();
        QTest::keyClick(&before, Qt::Key_Tab);
        ASSERT_TRUE(files.hasFocus());
        EXPECT_EQ(files.currentRow(), -1) << "no row is current, none being chosen";
        QTest::keyClick(&files, key);
        EXPECT_EQ(files.currentRow(), 0);
        EXPECT_EQ(files.fileName(), "a.wav");
    }
    EXPECT_EQ(clicked.count(), 2);
    QTest::keyClick(&files, Qt::Key_Down);
    EXPECT_EQ(files.currentRow(), 1) << "then on, Down steps";
    EXPECT_EQ(clicked.count(), 3);
}

TEST(DriveListFromAMountTable, ReadsTheVolumesAgainWhenOpenedAndKeepsTheirLetters)
{
    testsupport::TempDir dir;
    const fs::path mounts = dir / "mounts";
    auto writeMounts = [&](std::initializer_list<const char*> points) {
        std::ofstream out(mounts);
        out << "/dev/vda / ext4 rw 0 0\n";
        for (const char* point : points) out << "/dev/sdx " << point << " vfat rw 0 0\n";
    };
    writeMounts({"/media/ann/USB"});
    // The process's table from now on; the drive list reads its mount list again.
    const testsupport::ProcessDrives processDrives(hostfs::DriveTable::fromMountList(mounts, "/"));
    QWidget window;
    forms::DriveListBox drives(&window);
    forms::DirListBox dirs(&window);
    auto shownDrives = [&] {
        QStringList items;
        for (int i = 0; i < drives.count(); ++i) items << drives.itemText(i);
        return items;
    };
    EXPECT_EQ(shownDrives(), (QStringList{"c: [/]", "d: [/media/ann/USB]"}));

    writeMounts({"/media/ann/CARD", "/media/ann/USB"});
    EXPECT_EQ(shownDrives(), (QStringList{"c: [/]", "d: [/media/ann/USB]"})) << "read again only when opened";
    drives.showPopup();
    drives.hidePopup();
    EXPECT_EQ(shownDrives(), (QStringList{"c: [/]", "d: [/media/ann/USB]", "e: [/media/ann/CARD]"}));
    // The directory list shares the table: it knows the new drive, and names it when it cannot be read.
    EXPECT_EQ(descriptionOf([&] { dirs.setPath("e: [/media/ann/CARD]"); }), "Device unavailable: e: [/media/ann/CARD]");

    writeMounts({"/media/ann/CARD"});
    drives.refresh();
    EXPECT_EQ(shownDrives(), (QStringList{"c: [/]", "e: [/media/ann/CARD]"})) << "the card keeps its letter";

    drives.setDrive("e:");
    writeMounts({"/media/ann/STICK"});
    drives.refresh();
    // The card leaves the list at once; the new volume takes d:. The box still names the chosen
    // drive, gone as it is, until another is chosen, so that it agrees with the directory list.
    EXPECT_EQ(shownDrives(), (QStringList{"c: [/]", "d: [/media/ann/STICK]"}));
    EXPECT_EQ(drives.drive(), "e: [/media/ann/CARD]");
    EXPECT_EQ(drives.currentIndex(), -1);
    EXPECT_EQ(drives.currentText(), QString()) << "no row of the list is chosen";
    EXPECT_EQ(drives.placeholderText(), QStringLiteral("e: [/media/ann/CARD]"));

    // A chosen drive that goes while another takes its letter: never two rows of one letter.
    drives.setDrive("d:");
    writeMounts({"/media/bob/DISK"});
    drives.refresh();
    EXPECT_EQ(shownDrives(), (QStringList{"c: [/]", "d: [/media/bob/DISK]"}));
    EXPECT_EQ(drives.drive(), "d: [/media/ann/STICK]");
    drives.setDrive("c:");
    EXPECT_EQ(drives.drive(), "c: [/]");
    EXPECT_EQ(drives.currentText(), QStringLiteral("c: [/]"));
}

namespace {

// Keeps what the lists tell a screen reader, in place of the bridge.
struct Announcements {
    // The update handler is a plain function pointer, so the lambda can capture nothing and the
    // events go into static storage, emptied here of what an earlier test left.
    Announcements()
    {
        heard().clear();
        previous_ = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            // Role and name are copied while the event is being handled, because the interface may
            // no longer be valid when the test reads them.
            const QAccessibleInterface* iface = event->accessibleInterface();
            heard().push_back({event->type(), iface ? iface->role() : QAccessible::NoRole,
                               iface ? iface->text(QAccessible::Name) : QString()});
        });
    }
    // Gives the events back to the bridge, which receives none while this object lives.
    ~Announcements() { QAccessible::installUpdateHandler(previous_); }
    struct Heard {
        QAccessible::Event type;
        QAccessible::Role role;
        QString name;
    };
    static std::vector<Heard>& heard()
    {
        static std::vector<Heard> events;
        return events;
    }
    // Keeps the order of arrival, so back() is the latest event of that type; it needs a result
    // that is not empty.
    std::vector<Heard> of(QAccessible::Event type) const
    {
        std::vector<Heard> out;
        for (const Heard& h : heard())
            if (h.type == type) out.push_back(h);
        return out;
    }

private:
    QAccessible::UpdateHandler previous_ = nullptr;
};

// The lists with the accessibility bridge on, as on_accessibility_bus runs them.
class ListsOnTheAtSpiBus : public Lists {
protected:
    void SetUp() override
    {
        Lists::SetUp();
        switch (testsupport::accessibilityBridge()) {
        case testsupport::Bridge::On: return;
        case testsupport::Bridge::OffHere:
            GTEST_SKIP() << "needs the AT-SPI bus: ctest runs it under tests/support/on_accessibility_bus";
        case testsupport::Bridge::OffOnTheBus: FAIL() << "the accessibility bridge did not reach the AT-SPI bus";
        }
    }

    // Shows the window and gives it the keyboard, as a window manager would.
    void showAndActivate()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // No window manager activates it on a bare Xvfb.
        QApplication::setActiveWindow(&window);
    }
};

// Lets the bridge's events of what was just done reach the ear: waits until none has come
// for a while; false if they never stop.
bool settle(const testsupport::AtSpiEar& ear)
{
    qsizetype seen = -1;
    return QTest::qWaitFor(
        [&] {
            if (seen == ear.heard().size()) return true;
            seen = ear.heard().size();
            QTest::qWait(100);
            return false;
        },
        3000);
}

}  // namespace

TEST_F(ListsOnTheAtSpiBus, TheCurrentRowIsAnnouncedByItsNameWhereverItIs)
{
    fs::create_directory(d / "many");
    for (int i = 0; i < 500; ++i)
        testsupport::writeText(d / "many" / ("Track " + std::to_string(1000 + i) + ".wav"), "");
    forms::FileListBox files(&window);
    files.setGeometry(0, 0, 200, 300);
    files.setPath("d:\\many");
    ASSERT_TRUE(testsupport::listed(files));
    showAndActivate();
    files.setFocus();
    ASSERT_TRUE(files.hasFocus());
    Announcements announced;

    files.setCurrentRow(400);  // far below the rows in view when it was chosen
    const auto focus = announced.of(QAccessible::Focus);
    ASSERT_FALSE(focus.empty());
    EXPECT_EQ(focus.back().role, QAccessible::ListItem);
    EXPECT_EQ(focus.back().name, QStringLiteral("Track 1400.wav"));
    const auto selected = announced.of(QAccessible::SelectionAdd);
    ASSERT_FALSE(selected.empty());
    EXPECT_EQ(selected.back().name, QStringLiteral("Track 1400.wav"));

    QTest::keyClick(files.viewport(), Qt::Key_Down);
    EXPECT_EQ(announced.of(QAccessible::Focus).back().name, QStringLiteral("Track 1401.wav"));
    EXPECT_EQ(announced.of(QAccessible::SelectionRemove).back().name, QStringLiteral("Track 1400.wav"));
}

// Focus that comes to a file list with nothing chosen: a reader hears the list, its count and
// that nothing is selected, never a row as if it were chosen; the first Down chooses the first
// row and says so.
TEST_F(ListsOnTheAtSpiBus, TheCurrentRowOfAListWithNothingChosenIsNoneUntilTheFirstDown)
{
    forms::FileListBox files(&window);
    files.setPattern("*.wav");
    files.setPath("d:\\Music");
    ASSERT_TRUE(testsupport::listed(files));
    QWidget before(&window);
    before.setFocusPolicy(Qt::StrongFocus);
    showAndActivate();
    before.setFocus();
    Announcements announced;
    QTest::keyClick(&before, Qt::Key_Tab);
    ASSERT_TRUE(files.hasFocus());
    QApplication::processEvents();
    const auto focus = announced.of(QAccessible::Focus);
    ASSERT_FALSE(focus.empty());
    EXPECT_EQ(focus.back().role, QAccessible::List);
    EXPECT_EQ(focus.back().name, QStringLiteral("Files"));
    for (const auto& heard : focus) EXPECT_NE(heard.role, QAccessible::ListItem) << heard.name.toStdString();
    QAccessibleInterface* list = accessibleOf(files);
    EXPECT_EQ(list->text(QAccessible::Description), QStringLiteral("Nothing selected"));
    EXPECT_EQ(list->childCount(), 3);

    QSignalSpy clicked(&files, &forms::FileListBox::clicked);
    QTest::keyClick(&files, Qt::Key_Down);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(announced.of(QAccessible::Focus).back().name, QStringLiteral("a.wav"));
    ASSERT_FALSE(announced.of(QAccessible::SelectionAdd).empty());
    EXPECT_EQ(announced.of(QAccessible::SelectionAdd).back().name, QStringLiteral("a.wav"));
    EXPECT_EQ(list->text(QAccessible::Description), QString());
}

// The directory list says where it is when it gets focus: its current row, the current folder.
TEST_F(ListsOnTheAtSpiBus, TheCurrentRowOfTheDirectoryListIsAnnouncedWhenItGetsFocus)
{
    forms::DirListBox dirs(&window);
    dirs.setPath("d:\\Music\\Jazz");
    ASSERT_TRUE(testsupport::listed(dirs));
    QWidget before(&window);
    before.setFocusPolicy(Qt::StrongFocus);
    showAndActivate();
    before.setFocus();
    Announcements announced;
    QTest::keyClick(&before, Qt::Key_Tab);
    ASSERT_TRUE(dirs.hasFocus());
    QApplication::processEvents();
    const auto focus = announced.of(QAccessible::Focus);
    ASSERT_FALSE(focus.empty());
    EXPECT_EQ(focus.back().role, QAccessible::ListItem);
    EXPECT_EQ(focus.back().name, QStringLiteral("Jazz"));
}

// Up and Down in the closed drive list change the drive; a reader hears the drive chosen, as
// the focus on its row (Orca passes over the box's new name, Qt's own report of the change).
TEST_F(ListsOnTheAtSpiBus, TheDriveChosenInTheClosedListIsHeard)
{
    forms::DriveListBox drives(&window);
    drives.setDrive("d:");
    showAndActivate();
    drives.setFocus();
    ASSERT_TRUE(drives.hasFocus());
    testsupport::AtSpiEar ear;
    ASSERT_TRUE(ear.listening(drives));

    for (const auto& [key, drive] : {std::pair{Qt::Key_Down, 'e'}, std::pair{Qt::Key_Up, 'd'}}) {
        ear.forget();
        QTest::keyClick(&drives, key);
        // With a reader listening, the bridge hands each key to the registry first and gives it
        // to the widget once the registry has answered.
        ASSERT_TRUE(QTest::qWaitFor([&] { return drives.drive() == designation(drive); }));
        ASSERT_TRUE(settle(ear));
        std::vector<testsupport::AtSpiEar::Read> focused;
        for (const testsupport::AtSpiEar::Heard& heard : ear.heard())
            if (heard.member == QLatin1String("Focus")) focused.push_back(ear.read(heard.service, heard.path));
        ASSERT_EQ(focused.size(), 1u) << "key " << key;
        EXPECT_EQ(focused[0].name.toStdString(), designation(drive));
        EXPECT_EQ(focused[0].role.toStdString(), "list item");
    }
}

// Whatever the lists announce is there when a reader reads it right after (Orca reads every
// object an event names): rows that go as a folder is listed anew are not announced on their
// way out, and none stays behind as an invalid object for the bridge to warn about.
TEST_F(ListsOnTheAtSpiBus, EveryRowAnnouncedIsThereWhenAReaderReadsIt)
{
    forms::DirListBox dirs(&window);
    forms::FileListBox files(&window);
    dirs.setGeometry(0, 0, 200, 300);
    files.setGeometry(200, 0, 200, 300);
    showAndActivate();
    dirs.setFocus();
    testsupport::AtSpiEar ear;
    ASSERT_TRUE(ear.listening(dirs));
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg) warnings << text;
        });

    const std::function<void()> steps[] = {
        [&] {
            dirs.setPath("d:\\Music");
            files.setPath("d:\\Music");
        },
        [&] {
            dirs.setPath("d:\\Music\\Jazz");
            files.setPath("d:\\Music\\Jazz");
        },
        [&] {
            const int was = dirs.currentRow();
            QTest::keyClick(dirs.viewport(), Qt::Key_Up);
            // The key reaches the list once the registry, which a listening reader asks first, answers.
            EXPECT_TRUE(QTest::qWaitFor([&] { return dirs.currentRow() != was; }));
        },
        [&] {
            dirs.setPath("e:\\sub");
            files.setPath("e:\\sub");
        },
        [&] { dirs.setPath("d:\\docs"); },
    };
    // Each step starts once the lists hold their folders and all that was announced has come:
    // a row announced before a folder that took its time arrived may rightly be gone by then.
    const auto listed = [&] { return QTest::qWaitFor([&] { return !dirs.reading() && !files.reading(); }); };
    ASSERT_TRUE(listed());
    ASSERT_TRUE(settle(ear));
    int rowsRead = 0;
    for (std::size_t step = 0; step < std::size(steps); ++step) {
        ear.forget();
        steps[step]();
        ASSERT_TRUE(listed());
        ASSERT_TRUE(settle(ear));
        for (const testsupport::AtSpiEar::Heard& heard : ear.heard()) {
            // The bridge tells of the focus leaving the object it last gave it to, which may
            // rightly be gone by then: a reader reads only what gains focus.
            if (heard.kind == QLatin1String("focused") && heard.detail1 == 0) continue;
            const testsupport::AtSpiEar::Read read = ear.read(heard.service, heard.path);
            EXPECT_FALSE(read.gone) << "step " << step << ": " << heard.member.toStdString() << " "
                                    << heard.kind.toStdString() << " of " << heard.path.toStdString() << ", "
                                    << read.error.toStdString();
            if (!read.gone && read.role == QLatin1String("list item")) ++rowsRead;
        }
    }
    qInstallMessageHandler(previous);
    EXPECT_GT(rowsRead, 0) << "the lists announced rows";
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}
