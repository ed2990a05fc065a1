// Opening the clicked file and the displays that follow playback, with the tests' own media
// control scripted to report what a real one would.

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "automation/runtime_error.h"
#include "forms/control_site.h"
#include "forms/error_boundary.h"
#include "forms/lists.h"
#include "forms/picture.h"
#include "hostfs/drives.h"
#include "process_drives.h"
#include "hostfs/listing.h"
#include "mci/contract.h"
#include "playback/full_path.h"
#include "shell/main_window.h"
#include "shell/stored_art.h"
#include "listed.h"
#include "picture_files.h"
#include "recording_reporter.h"
#include "sound_files.h"
#include "test_control.h"

using automation::Variant;

namespace {

namespace dispid = mci::dispid;
constexpr automation::DispId kFileName = dispid::FileName, kLength = dispid::Length, kPosition = dispid::Position,
                             kPositionText = dispid::PositionText, kMode = dispid::Mode,
                             kPrepareFileName = dispid::PrepareFileName;
constexpr int kPositionChange = mci::event::PositionChange, kPrepared = mci::event::Prepared;
constexpr std::int32_t kStopped = std::int32_t(mci::Mode::Stopped), kPlaying = std::int32_t(mci::Mode::Playing),
                       kPaused = std::int32_t(mci::Mode::Paused);

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(root / "music");
        for (const char* name : {"one.wav", "two.wav", "bad.wav"}) testsupport::writeText(root / "music" / name, "");
        drives.emplace(hostfs::DriveTable({{'c', root.path(), root / "music"}}));
        form = std::make_unique<Form1>();
        form->show();
        media().onPut = [](automation::DispId id, const Variant& value) {
            if (id == kFileName && automation::toText(value).ends_with("bad.wav"))
                throw automation::RuntimeError(automation::err::InvalidFileFormat);
        };
        auto& combo = *form->findChild<QComboBox*>(QStringLiteral("Combo1"));
        combo.setCurrentIndex(0);
        emit combo.activated(0);
    }

    TestMediaControl& media()
    {
        return dynamic_cast<TestMediaControl&>(
            form->findChild<forms::ControlSite*>(QStringLiteral("MciMidi"))->control());
    }
    QString label(const char* name) { return form->findChild<QLabel*>(QString::fromUtf8(name))->text(); }
    forms::PictureBox& speaker() { return *form->findChild<forms::PictureBox*>(QStringLiteral("PicIcon")); }

    // Clicks the file list's entry, as a user does; the control answers that it prepared the
    // file, and then reports length.
    void clickFile(const QString& name, std::int32_t lengthMs)
    {
        media().set(kLength, Variant(lengthMs));
        auto& list = *form->findChild<forms::FileListBox*>(QStringLiteral("Filelist"));
        const auto found = list.findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(found[0]).center());
        media().raise(kPrepared, media().get(kPrepareFileName));
    }

    // The control reports a position change; reads of the position return positions in turn.
    void positionChange(std::vector<Variant> positions, std::int32_t lengthMs, const char* text,
                        std::int32_t mode = kPlaying)
    {
        media().script(kPosition, std::move(positions));
        media().set(kMode, Variant(mode));
        media().set(kLength, Variant(lengthMs));
        media().set(kPositionText, Variant(text));
        media().reads.clear();
        media().raise(kPositionChange, Variant(std::int32_t{0}));
    }

    testsupport::TempDir root;
    std::optional<testsupport::ProcessDrives> drives;
    std::unique_ptr<Form1> form;
    RecordingReporter reporter;
};

// Distinct frame pictures, one size each, written to the working directory.
struct FrameFiles {
    FrameFiles()
    {
        for (int i = 0; i < 5; ++i) {
            QImage image(10 + i, 10 + i, QImage::Format_RGB32);
            image.fill(QColor(40 * i, 0, 0));
            image.save(QString::fromStdString((folder / names[i]).string()), "BMP");
        }
    }
    ~FrameFiles()
    {
        for (const char* name : names) std::filesystem::remove(folder / name);
    }
    const std::filesystem::path folder = std::filesystem::current_path();
    static inline const char* names[] = {"snd0.bmp", "snd1.bmp", "snd2.bmp", "snd3.bmp", "snd4.bmp"};
};

// The speaker reads its frames off the UI thread and is given them as events: waits until it
// has been given count pictures in all, and a moment more for any that should not come.
bool framesArrive(QSignalSpy& spy, int count)
{
    const bool arrived = QTest::qWaitFor([&] { return spy.count() >= count; }, 5000);
    QTest::qWait(20);
    return arrived && spy.count() == count;
}

std::vector<int> framesGiven(const QSignalSpy& spy)
{
    std::vector<int> frames;
    for (const auto& args : spy) frames.push_back(args[0].value<QPixmap>().width() - 10);
    return frames;
}

}  // namespace

TEST(FullPath, OneBackslashBetweenDirectoryAndName)
{
    struct Case {
        const char* directory;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"c:\\", "tune.wav", "c:\\tune.wav"},
        {"z:\\", "a.au", "z:\\a.au"},
        {"c:\\home\\ann", "tune.wav", "c:\\home\\ann\\tune.wav"},
        {"C:\\", "tune.wav", "C:\\tune.wav"},  // an upper-case root gets no second backslash
        {"d:\\My Music", "a song.mid", "d:\\My Music\\a song.mid"},
    };
    for (const Case& c : cases) EXPECT_EQ(fullPath(c.directory, c.name), c.expected) << c.directory;
}

TEST_F(PlaybackTest, ClickingAFileOpensItAndShowsItsPathAndTotalTime)
{
    struct Case {
        const char* file;
        std::int32_t lengthMs;
        const char* total;
    };
    const Case cases[] = {
        {"one.wav", 250, "0.25"}, {"two.wav", 0, "0"}, {"one.wav", 3000, "3"}, {"two.wav", 61125, "61.125"}};
    for (const Case& c : cases) {
        clickFile(c.file, c.lengthMs);
        const std::string path = std::string("c:\\music\\") + c.file;
        EXPECT_EQ(automation::toText(media().get(kFileName)), path);
        EXPECT_EQ(label("lblfile").toStdString(), path);
        EXPECT_EQ(media().toolTip().toStdString(), path) << "the tip shows the name the control reports";
        EXPECT_EQ(label("lbltottime").toStdString(), c.total);
    }
    EXPECT_TRUE(reporter.numbers().empty());
}

// The control is handed the clicked name as the list shows it; the drive path it gets maps back
// to that very file, also where a folder "back" holds a "slash.wav" of its own.
TEST_F(PlaybackTest, ClickingANameWithTheBackslashStandInOpensThatFile)
{
    const std::string standIn(hostfs::kBackslashStandIn);
    std::filesystem::create_directories(root / "music" / "back");
    testsupport::writeText(root / "music" / "back" / "slash.wav", "");
    for (const std::string& host : {std::string("back\\slash.wav"), "back" + standIn + "slash.wav"})
        testsupport::writeText(root / "music" / host, "");
    const struct {
        std::string shown, host;
    } cases[] = {
        {"back" + standIn + "slash.wav", "back\\slash.wav"},
        {"back" + std::string(hostfs::kLiteralMark) + standIn + "slash.wav", "back" + standIn + "slash.wav"},
    };
    auto& list = *form->findChild<forms::FileListBox*>(QStringLiteral("Filelist"));
    list.setPath(list.path());  // lists the files written above
    ASSERT_TRUE(testsupport::listed(list));
    for (const auto& c : cases) {
        clickFile(QString::fromStdString(c.shown), 1000);
        const std::string put = automation::toText(media().get(kFileName));
        EXPECT_EQ(put, "c:\\music\\" + c.shown);
        EXPECT_EQ(hostfs::hostDrives().toHostPath(put), root / "music" / c.host) << put;
        EXPECT_EQ(label("lblfile").toStdString(), put);
    }
    EXPECT_TRUE(reporter.numbers().empty());
}

// The click only asks the control to prepare the file; Filelist_Click runs when it answers and
// reads it in its order: the name written, then the name and the length read. An answer for a
// file the user has left opens nothing and lets the file go.
TEST_F(PlaybackTest, AClickPreparesTheFileAndItOpensWhenTheControlAnswers)
{
    std::vector<std::pair<automation::DispId, std::string>> puts;
    media().onPut = [&](automation::DispId id, const Variant& value) {
        puts.emplace_back(id, automation::toText(value) + " after " + std::to_string(media().reads.size()) + " reads");
    };
    media().set(kLength, Variant(std::int32_t{2500}));
    auto& list = *form->findChild<forms::FileListBox*>(QStringLiteral("Filelist"));
    const auto clickRow = [&](const char* name) {
        const auto found = list.findItems(QString::fromLatin1(name), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(found[0]).center());
    };
    clickRow("one.wav");
    clickRow("two.wav");
    using Puts = std::vector<std::pair<automation::DispId, std::string>>;
    // Each click reads whether the control plays (a file chosen then plays too), then prepares.
    EXPECT_EQ(puts, (Puts{{kPrepareFileName, "c:\\music\\one.wav after 1 reads"},
                          {kPrepareFileName, "c:\\music\\two.wav after 2 reads"}}));
    EXPECT_EQ(media().reads, (std::vector<automation::DispId>{kMode, kMode}));
    EXPECT_EQ(label("lblfile"), QStringLiteral("No File Loaded"));

    puts.clear();
    media().reads.clear();
    media().raise(kPrepared, Variant("c:\\music\\two.wav"));
    EXPECT_EQ(puts, (Puts{{kFileName, "c:\\music\\two.wav after 0 reads"}}));
    EXPECT_EQ(media().reads, (std::vector<automation::DispId>{kFileName, kLength}));
    EXPECT_EQ(label("lblfile"), QStringLiteral("c:\\music\\two.wav"));
    EXPECT_EQ(label("lbltottime"), QStringLiteral("2.5"));

    // The user clicks another file, and the list is read again before its answer comes: the
    // user is on no file by then.
    clickRow("one.wav");
    puts.clear();
    media().reads.clear();
    list.setPath(list.path());  // listed again: nothing selected
    ASSERT_TRUE(testsupport::listed(list));
    media().raise(kPrepared, Variant("c:\\music\\one.wav"));
    EXPECT_EQ(puts, (Puts{{kPrepareFileName, " after 0 reads"}}));
    EXPECT_TRUE(media().reads.empty());
    EXPECT_EQ(label("lblfile"), QStringLiteral("c:\\music\\two.wav"));
    EXPECT_TRUE(reporter.numbers().empty());
}

TEST_F(PlaybackTest, OpeningLeavesTheCurrentTimeUntilThePositionChanges)
{
    clickFile("one.wav", 2000);
    positionChange({Variant(std::int32_t{500}), Variant(std::int32_t{500})}, 2000, "500");
    clickFile("two.wav", 4000);
    EXPECT_EQ(label("lbltime"), QStringLiteral("0.5"));
}

TEST_F(PlaybackTest, TheTotalTimeFollowsALengthThatShrinks)
{
    clickFile("one.wav", 30000);
    EXPECT_EQ(label("lbltottime"), QStringLiteral("30"));
    // The file was truncated as it played: at its end the control reports what it held.
    positionChange({Variant(std::int32_t{450}), Variant(std::int32_t{450})}, 450, "450");
    EXPECT_EQ(label("lbltottime"), QStringLiteral("0.45"));
    EXPECT_EQ(label("lbltime"), QStringLiteral("0.45"));
    EXPECT_EQ(media().reads, (std::vector<automation::DispId>{kPositionText, kPosition, kPosition, kLength}));
}

TEST_F(PlaybackTest, AFileTheControlRefusesIsReportedAndTheDisplaysKeepTheOpenFile)
{
    clickFile("one.wav", 1500);
    clickFile("bad.wav", 9000);
    EXPECT_EQ(reporter.numbers(), std::vector<int>{automation::err::InvalidFileFormat});
    EXPECT_EQ(label("lblfile"), QStringLiteral("c:\\music\\one.wav"));
    EXPECT_EQ(label("lbltottime"), QStringLiteral("1.5"));
    EXPECT_EQ(media().toolTip(), QStringLiteral("c:\\music\\one.wav"));
}

TEST_F(PlaybackTest, ACtrlClickThatDeselectsTheFileOpensNothingAndReportsNothing)
{
    clickFile("one.wav", 1500);
    auto& list = *form->findChild<forms::FileListBox*>(QStringLiteral("Filelist"));
    std::vector<std::string> putNames;
    media().onPut = [&](automation::DispId id, const Variant& value) {
        if (id == kFileName) putNames.push_back(automation::toText(value));
    };
    const auto found = list.findItems(QStringLiteral("one.wav"), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier, list.visualItemRect(found[0]).center());
    ASSERT_EQ(list.fileName(), "") << "the Ctrl-click took the selection away";
    EXPECT_TRUE(putNames.empty());
    EXPECT_TRUE(reporter.numbers().empty());
    EXPECT_EQ(label("lblfile"), QStringLiteral("c:\\music\\one.wav"));
    EXPECT_EQ(label("lbltottime"), QStringLiteral("1.5"));
}

TEST_F(PlaybackTest, PositionChangeShowsSecondsAndReadsTheControlInOrder)
{
    FrameFiles frames;
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {{"500", "0.5"}, {"0", "0"}, {"1250", "1.25"}, {"7000", "7"}};
    for (const auto& c : cases) {
        positionChange({Variant(std::int32_t{100}), Variant(std::int32_t{100})}, 9000, c.text);
        EXPECT_EQ(label("lbltime").toStdString(), c.shown);
        EXPECT_EQ(media().reads,
                  (std::vector<automation::DispId>{kPositionText, kPosition, kPosition, kLength, kMode}));
    }
}

TEST_F(PlaybackTest, SpeakerShowsIdleAtStartAndEndAndEndsOnTheFourthFrameBetween)
{
    FrameFiles frames;
    struct Case {
        std::int32_t first, second, length;
        std::int32_t mode;
        std::vector<int> given;
        const char* heard;  // what a screen reader hears of the speaker
    };
    const Case cases[] = {
        {0, 0, 3000, kStopped, {0}, "Idle"},        // at the start, after a rewind
        {3000, 3000, 3000, kStopped, {0}, "Idle"},  // play ran to the end
        {2990, 3000, 3000, kPlaying, {0}, "Idle"},  // reached the end between the two reads
        {0, 10, 3000, kPlaying, {0}, "Idle"},       // left the start between the two reads
        {1500, 1500, 3000, kPlaying, {1, 2, 3, 4}, "Playing"},
        {10, 10, 3000, kPlaying, {1, 2, 3, 4}, "Playing"},
        {1500, 1500, 3000, kPaused, {1, 2, 3, 4}, "Paused"},
        {0, 0, 3000, kPaused, {0}, "Idle"},  // paused before it left the start
    };
    for (const Case& c : cases) {
        QSignalSpy spy(&speaker(), &forms::PictureBox::pictureSet);
        positionChange({Variant(c.first), Variant(c.second)}, c.length, "1", c.mode);
        EXPECT_TRUE(framesArrive(spy, static_cast<int>(c.given.size())));
        EXPECT_EQ(framesGiven(spy), c.given) << c.first << "/" << c.second << " of " << c.length;
        EXPECT_EQ(speaker().size(), QSize(10 + c.given.back(), 10 + c.given.back())) << "sized to its picture";
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&speaker())->text(QAccessible::Description),
                  QString::fromLatin1(c.heard))
            << c.first << " " << c.mode;
    }
}

TEST_F(PlaybackTest, FramesAreReadAnewOnEveryUse)
{
    FrameFiles frames;
    QSignalSpy spy(&speaker(), &forms::PictureBox::pictureSet);
    positionChange({Variant(std::int32_t{0}), Variant(std::int32_t{0})}, 3000, "0");
    ASSERT_TRUE(framesArrive(spy, 1));
    EXPECT_EQ(speaker().picture().width(), 10);
    QImage replaced(20, 20, QImage::Format_RGB32);
    replaced.fill(Qt::green);
    replaced.save(QStringLiteral("snd0.bmp"), "BMP");
    positionChange({Variant(std::int32_t{0}), Variant(std::int32_t{0})}, 3000, "0");
    ASSERT_TRUE(framesArrive(spy, 2));
    EXPECT_EQ(speaker().picture().width(), 20);
}

namespace {

bool isStoredFrame(const QPixmap& given, int frame)
{
    return given.toImage() == storedPicture(QStringLiteral(":/frames/snd%1.bmp").arg(frame)).toImage();
}

}  // namespace

// A frame that cannot be had from the working directory is the stored copy of that frame,
// silently and without waiting, on every use; the others are the files'. Each case plays from
// a start folder of its own holding the five frames, spoiled as the case says.
TEST_F(PlaybackTest, FramesThatCannotBeReadFallBackToTheStoredOnesSilently)
{
    namespace fs = std::filesystem;
    constexpr int kStored = -1;
    const auto saveSquare = [](const fs::path& file, int side) {
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "BMP"));
    };
    struct Case {
        const char* what;
        std::function<void(const fs::path& start)> spoil;
        int given[5];  // the width of each frame given, 0 to 4, or kStored
    };
    const Case cases[] = {
        {"missing",
         [](const fs::path& start) {
             for (const char* name : FrameFiles::names) fs::remove(start / name);
         },
         {kStored, kStored, kStored, kStored, kStored}},
        {"not a picture",
         [](const fs::path& start) { testsupport::writeText(start / "snd2.bmp", "not a picture"); },
         {10, 11, kStored, 13, 14}},
        {"a FIFO no writer will ever open",
         [](const fs::path& start) {
             fs::remove(start / "snd1.bmp");
             ASSERT_EQ(::mkfifo((start / "snd1.bmp").c_str(), 0600), 0);
         },
         {10, kStored, 12, 13, 14}},
        {"a device",
         [](const fs::path& start) {
             fs::remove(start / "snd2.bmp");
             fs::create_symlink("/dev/zero", start / "snd2.bmp");
         },
         {10, 11, kStored, 13, 14}},
        {"over the frame limit, beside the largest frame taken",
         [&](const fs::path& start) {
             saveSquare(start / "snd3.bmp", 1025);
             saveSquare(start / "snd4.bmp", 1024);
         },
         {10, 11, 12, kStored, 1024}},
        // Ten thousand scans decode for seconds (each goes over its 1024 x 1024 pixels): refused
        // before decoding, on the worker.
        {"too long to decode",
         [](const fs::path& start) {
             const QByteArray bomb = testsupport::progressiveJpeg(QSize(1024, 1024), 10000);
             testsupport::writeBytes(start / "snd1.bmp", std::vector<std::uint8_t>(bomb.begin(), bomb.end()));
         },
         {10, kStored, 12, 13, 14}},
        // Played from a start folder that is then removed (or whose volume goes).
        {"the start folder went away",
         [](const fs::path& start) { fs::remove_all(start); },
         {kStored, kStored, kStored, kStored, kStored}},
    };
    const fs::path previous = fs::current_path();
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path start = root / ("start" + std::to_string(made++));
        fs::create_directory(start);
        fs::current_path(start);
        QSignalSpy spy(&speaker(), &forms::PictureBox::pictureSet);
        {
            FrameFiles frames;
            c.spoil(start);
            // Twice playing, then at the start: frames 1 to 4 twice over, then frame 0.
            for (int change = 1; change <= 2; ++change) {
                positionChange({Variant(std::int32_t{1}), Variant(std::int32_t{1})}, 3000, "1");
                EXPECT_TRUE(framesArrive(spy, 4 * change));
            }
            positionChange({Variant(std::int32_t{0}), Variant(std::int32_t{0})}, 3000, "0");
            EXPECT_TRUE(framesArrive(spy, 9));
        }
        fs::current_path(previous);
        fs::remove_all(start);

        ASSERT_EQ(spy.count(), 9);
        for (int i = 0; i < 9; ++i) {
            const int frame = i < 8 ? i % 4 + 1 : 0;
            const QPixmap given = spy[i][0].value<QPixmap>();
            if (c.given[frame] == kStored)
                EXPECT_TRUE(isStoredFrame(given, frame)) << "frame " << frame;
            else
                EXPECT_EQ(given.width(), c.given[frame]) << "frame " << frame;
        }
        EXPECT_EQ(label("lbltime"), QStringLiteral("0"));
        EXPECT_TRUE(reporter.numbers().empty()) << reporter.reports.front().description();
    }
    // Each stored frame is a picture of its own.
    EXPECT_NE(storedPicture(QStringLiteral(":/frames/snd0.bmp")).toImage(),
              storedPicture(QStringLiteral(":/frames/snd3.bmp")).toImage());
    EXPECT_NE(storedPicture(QStringLiteral(":/frames/snd3.bmp")).toImage(),
              storedPicture(QStringLiteral(":/frames/snd4.bmp")).toImage());
}

TEST_F(PlaybackTest, APositionTextThatIsNoNumberIsReported)
{
    positionChange({Variant(std::int32_t{1}), Variant(std::int32_t{1})}, 3000, "soon");
    EXPECT_EQ(reporter.numbers(), std::vector<int>{automation::err::TypeMismatch});
}

namespace {

// A report that stays open while the control goes on raising position changes, as it does
// under a message box.
class ReportUnderWhichPlayGoesOn : public RecordingReporter {
public:
    std::function<void()> whileOpen;
    void report(const automation::RuntimeError& error) override
    {
        RecordingReporter::report(error);
        if (whileOpen && reports.size() < 10) whileOpen();
    }
};

}  // namespace

TEST_F(PlaybackTest, APositionChangeThatFailsAgainUnderItsOpenReportIsReportedOnce)
{
    ReportUnderWhichPlayGoesOn open;
    int changes = 0;
    open.whileOpen = [&] {
        for (; changes < 5; ++changes) media().raise(kPositionChange, Variant(std::int32_t{0}));
    };
    positionChange({Variant(std::int32_t{1}), Variant(std::int32_t{1})}, 3000, "soon");
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(open.numbers(), std::vector<int>{automation::err::TypeMismatch});
    // Closed, the next failure has a report of its own.
    open.whileOpen = nullptr;
    media().raise(kPositionChange, Variant(std::int32_t{0}));
    EXPECT_EQ(open.numbers(), (std::vector<int>{automation::err::TypeMismatch, automation::err::TypeMismatch}));
}
