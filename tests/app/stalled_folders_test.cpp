// The main window over folders that answer slowly or not at all, on stallfs: the window keeps
// answering, says what does not answer, lets the user go elsewhere, and fills a large folder as
// its entries come.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include "forms/lists.h"
#include "hostfs/drives.h"
#include "process_drives.h"
#include "recording_reporter.h"
#include "shell/main_window.h"
#include "sound_files.h"
#include "stall_mount.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The longest the UI thread kept a 10 ms timer waiting while `until` was not yet true, in ms.
qint64 longestLateness(const std::function<bool()>& until, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer ticks;
    ticks.setInterval(10);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last - 10);
        last = now;
    });
    ticks.start();
    [[maybe_unused]] const bool reached = QTest::qWaitFor(until, timeoutMs);
    return longest;
}

// c: a real folder with a sound file; d: a stallfs mount over a folder of the test's own.
class StalledFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = testsupport::whyNoStallMount(); !why.empty()) GTEST_SKIP() << why;
        fs::create_directories(c / "music");
        testsupport::writeText(c / "music" / "a.wav", "x");
        fs::create_directories(backing / "slow");
        testsupport::writeText(backing / "slow" / "b.wav", "x");
        testsupport::writeText(backing / "top.wav", "x");
    }

    void mount(testsupport::StallMount::EntryTypes types = testsupport::StallMount::EntryTypes::Given)
    {
        stall = std::make_unique<testsupport::StallMount>(backing.path(), root / "d", types);
        drives.emplace(hostfs::DriveTable({
            {'c', c.path(), c / "music"},
            {'d', stall->path(), stall->path()},
        }));
    }

    void openWindow()
    {
        form = std::make_unique<Form1>();
        form->show();
    }

    template <typename Control>
    Control& control(const char* name)
    {
        auto* found = form->findChild<Control*>(QString::fromUtf8(name));
        if (!found) throw std::runtime_error(name);
        return *found;
    }
    forms::FileListBox& files() { return control<forms::FileListBox>("Filelist"); }
    forms::DirListBox& dirs() { return control<forms::DirListBox>("DirList"); }
    forms::DriveListBox& drive() { return control<forms::DriveListBox>("DrvList"); }
    // The timers of a list's wait for its folder (forms/answer_wait.h).
    QTimer& timer(forms::ListControl& list, const char* name)
    {
        auto* found = list.findChild<QTimer*>(QString::fromUtf8(name));
        if (!found) throw std::runtime_error(name);
        return *found;
    }
    static void fire(QTimer& timer) { ASSERT_TRUE(QMetaObject::invokeMethod(&timer, "timeout", Qt::DirectConnection)); }
    void chooseDrive(int row)
    {
        drive().setCurrentIndex(row);
        emit drive().activated(row);
    }
    void chooseAllSoundFiles()
    {
        auto& combo = control<QComboBox>("Combo1");
        combo.setCurrentIndex(3);
        emit combo.activated(3);
    }

    testsupport::TempDir c, backing, root;
    std::unique_ptr<testsupport::StallMount> stall;
    std::optional<testsupport::ProcessDrives> drives;
    RecordingReporter reporter;
    std::unique_ptr<Form1> form;  // goes before the mount it may still read
};

}  // namespace

TEST_F(StalledFolders, ABlockedDriveLeavesTheWindowAnsweringIsReportedAfterTwoSecondsAndAnotherDriveWorks)
{
    mount();
    openWindow();
    chooseAllSoundFiles();
    stall->block("readdir", "/");

    QElapsedTimer waited;
    waited.start();
    chooseDrive(1);
    EXPECT_LT(waited.elapsed(), 200) << "choosing the drive waited on it";
    ASSERT_TRUE(stall->waitUntilBlocked("readdir", 1s));
    QTimer& busy = timer(dirs(), "folderReadBusyTimer");
    QTimer& report = timer(dirs(), "folderReadReportTimer");
    EXPECT_TRUE(busy.isActive() && busy.isSingleShot());
    EXPECT_EQ(busy.interval(), 150);
    EXPECT_TRUE(report.isActive() && report.isSingleShot());
    EXPECT_EQ(report.interval(), 2000);
    // No event has run since: the pointer waits for its timer.
    EXPECT_NE(dirs().cursor().shape(), Qt::BusyCursor);
    fire(busy);
    EXPECT_EQ(dirs().cursor().shape(), Qt::BusyCursor);
    // The lists stay where they were while d: does not answer, and the window answers.
    EXPECT_LT(longestLateness([&] { return waited.elapsed() > 300; }, 1000), 200);
    EXPECT_EQ(dirs().path(), "c:\\music");
    EXPECT_EQ(files().path(), "c:\\music");
    EXPECT_TRUE(dirs().reading());
    EXPECT_FALSE(dirs().listedWhole());
    EXPECT_TRUE(reporter.reports.empty());

    fire(report);
    ASSERT_EQ(reporter.reports.size(), 1u);
    EXPECT_EQ(reporter.reports.front().number(), automation::err::DiskNotReady);
    EXPECT_EQ(reporter.reports.front().description(), "d:\\ is not answering");
    ASSERT_EQ(reporter.reports.size(), 1u);

    // Meanwhile the user goes back to c:, which answers as ever.
    chooseDrive(0);
    EXPECT_EQ(dirs().path(), "c:\\music");
    EXPECT_EQ(files().path(), "c:\\music");
    EXPECT_EQ(files().count(), 1);
    EXPECT_FALSE(dirs().reading());
    EXPECT_NE(dirs().cursor().shape(), Qt::BusyCursor);

    // d:'s late answer is dropped: the lists stay on c:.
    stall->release();
    ASSERT_TRUE(QTest::qWaitFor([] { return forms::foldersBeingRead() == 0; }, 3000));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dirs().path(), "c:\\music");
    EXPECT_EQ(files().path(), "c:\\music");
    EXPECT_EQ(drive().drive().substr(0, 2), "c:");
    EXPECT_EQ(reporter.reports.size(), 1u);
}

TEST_F(StalledFolders, ASlowFolderShowsItselfAndRaisesTheChangeOnceItAnswers)
{
    mount();
    openWindow();
    chooseAllSoundFiles();
    stall->delay("readdir", "/slow", 300ms);
    // Each list says when it shows the whole folder, and what it shows then.
    std::vector<std::pair<std::string, int>> dirsListed, filesListed;
    QObject::connect(&dirs(), &forms::ListControl::listed,
                     [&](const std::string& path) { dirsListed.emplace_back(path, dirs().count()); });
    QObject::connect(&files(), &forms::ListControl::listed,
                     [&](const std::string& path) { filesListed.emplace_back(path, files().count()); });
    dirs().setPath("d:\\slow");
    // Still on the old folder, as the procedures that read it see it.
    EXPECT_EQ(dirs().path(), "c:\\music");
    EXPECT_TRUE(dirs().reading());
    EXPECT_FALSE(dirs().listedWhole());
    EXPECT_TRUE(dirsListed.empty());
    // DirList_Change follows the directory list once it shows d:\slow, and the file list follows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !filesListed.empty(); }, 3000));
    EXPECT_EQ(dirsListed, (std::vector<std::pair<std::string, int>>{{"d:\\slow", 2}}));
    EXPECT_EQ(filesListed, (std::vector<std::pair<std::string, int>>{{"d:\\slow", 1}}));
    EXPECT_TRUE(dirs().listedWhole() && files().listedWhole());
    EXPECT_EQ(dirs().path(), "d:\\slow");
    EXPECT_EQ(files().path(), "d:\\slow");
    ASSERT_EQ(files().count(), 1);
    EXPECT_EQ(files().item(0)->text(), QStringLiteral("b.wav"));
    EXPECT_TRUE(reporter.reports.empty());
}

TEST_F(StalledFolders, AFolderThatFailsLateIsReportedAndTheDriveListGoesBack)
{
    mount();
    openWindow();
    stall->block("readdir", "/");
    chooseDrive(1);
    ASSERT_TRUE(stall->waitUntilBlocked("readdir", 1s));
    // The volume's device fails while the folder is read.
    stall->fail("readdir", "/", EIO);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reporter.reports.empty(); }, 3000));
    EXPECT_EQ(reporter.reports.front().number(), automation::err::DeviceUnavailable);
    EXPECT_EQ(reporter.reports.front().description(), "Device unavailable: d:\\: input/output error");
    EXPECT_EQ(dirs().path(), "c:\\music");
    EXPECT_EQ(drive().drive().substr(0, 2), "c:");
}

// 100,000 entries on a file system that gives no entry types and answers each stat in 0.4 ms:
// 40 s for the whole folder. The first rows show at once and more keep coming, while the window
// and what a screen reader asks of it answer.
TEST_F(StalledFolders, AHundredThousandEntriesAtAStatEachFillAsTheyCome)
{
    fs::create_directories(backing / "big");
    for (int i = 0; i < 100000; ++i) std::ofstream(backing / "big" / ("Track " + std::to_string(i) + ".wav"));
    mount(testsupport::StallMount::EntryTypes::Withheld);
    openWindow();
    chooseAllSoundFiles();
    stall->delay("getattr", "/big", 400us);

    QElapsedTimer waited;
    waited.start();
    dirs().setPath("d:\\big");
    ASSERT_TRUE(QTest::qWaitFor([&] { return files().path() == "d:\\big" && files().count() > 0; }, 2000));
    const qint64 firstRows = waited.elapsed();
    std::printf("first rows of 100,000 at 0.4 ms a stat: %lld ms\n", static_cast<long long>(firstRows));
    EXPECT_LT(firstRows, 1500) << "the first rows took " << firstRows << " ms";
    const int first = files().count();

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&files());
    ASSERT_NE(list, nullptr);
    int answered = 0;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        if (list->childCount() > 0 && list->child(0) && !list->child(0)->text(QAccessible::Name).isEmpty()) ++answered;
    });
    reader.start(50);
    const qint64 lateness = longestLateness([&] { return waited.elapsed() > firstRows + 1500; }, 3000);
    std::printf("then for 1.5 s: the UI thread late by %lld ms at most, %d rows\n", static_cast<long long>(lateness),
                files().count());
    EXPECT_LT(lateness, 250) << "the UI thread was held " << lateness << " ms";
    EXPECT_GT(answered, 20) << "a screen reader's questions went unanswered";
    EXPECT_GT(files().count(), first) << "no more rows came";
    EXPECT_LT(files().count(), 100000);
    EXPECT_TRUE(files().reading());
    EXPECT_FALSE(files().listedWhole());
    // A folder that gives its entries answers, if slowly: the pointer shows busy, and the folder
    // is never reported as not answering.
    fire(timer(files(), "folderReadBusyTimer"));
    EXPECT_EQ(files().cursor().shape(), Qt::BusyCursor);
    fire(timer(files(), "folderReadReportTimer"));
    EXPECT_TRUE(reporter.reports.empty());
}
