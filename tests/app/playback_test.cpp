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
#include "playback/full_path.h"
#include "shell/main_window.h"
#include "shell/stored_art.h"
#include "picture_files.h"
#include "recording_reporter.h"
#include "sound_files.h"
#include "test_control.h"

using automation::Variant;

namespace {

constexpr automation::DispId kFileName = 14, kLength = 15, kPosition = 20, kPositionText = 21, kMode = 22,
                               kPrepareFileName = 40;
constexpr int kPositionChange = 12, kPrepared = 13;
// The control's modes, as the classic MCI numbers them.
constexpr std::int32_t kStopped = 525, kPlaying = 526, kPaused = 529;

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
        return dynamic_cast<TestMediaControl&>(form->findChild<forms::ControlSite*>(QStringLiteral("MciMidi"))->control());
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
            image.save(QString::fromStdString((std::filesystem::current_path() / names[i]).string()), "BMP");
        }
    }
    ~FrameFiles()
    {
        for (const char* name : names) std::filesystem::remove(std::filesystem::current_path() / name);
    }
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
    const Case cases[] = {{"one.wav", 250, "0.25"}, {"two.wav", 0, "0"}, {"one.wav", 3000, "3"}, {"two.wav", 61125, "61.125"}};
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
    EXPECT_EQ(puts, (Puts{{kPrepareFileName, "c:\\music\\one.wav after 0 reads"}, {kPrepareFileName, "c:\\music\\two.wav after 0 reads"}}));
    EXPECT_TRUE(media().reads.empty());
    EXPECT_EQ(label("lblfile"), QStringLiteral("No File Loaded"));

    puts.clear();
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
        EXPECT_EQ(media().reads, (std::vector<automation::DispId>{kPositionText, kPosition, kPosition, kLength, kMode}));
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
        {0, 0, 3000, kStopped, {0}, "Idle"},           // at the start, after a rewind
        {3000, 3000, 3000, kStopped, {0}, "Idle"},     // play ran to the end
        {2990, 3000, 3000, kPlaying, {0}, "Idle"},     // reached the end between the two reads
        {0, 10, 3000, kPlaying, {0}, "Idle"},          // left the start between the two reads
        {1500, 1500, 3000, kPlaying, {1, 2, 3, 4}, "Playing"},
        {10, 10, 3000, kPlaying, {1, 2, 3, 4}, "Playing"},
        {1500, 1500, 3000, kPaused, {1, 2, 3, 4}, "Paused"},
        {0, 0, 3000, kPaused, {0}, "Idle"},            // paused before it left the start
    };
    for (const Case& c : cases) {
        QSignalSpy spy(&speaker(), &forms::PictureBox::pictureSet);
        positionChange({Variant(c.first), Variant(c.second)}, c.length, "1", c.mode);
        EXPECT_TRUE(framesArrive(spy, static_cast<int>(c.given.size())));
        EXPECT_EQ(framesGiven(spy), c.given) << c.first << "/" << c.second << " of " << c.length;
        EXPECT_EQ(speaker().size(), QSize(10 + c.given.back(), 10 + c.given.back())) << "sized to its picture";
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&speaker())->text(QAccessible::Description),
                  QString::fromLatin1(c.heard)) << c.first << " " << c.mode;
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

TEST_F(PlaybackTest, MissingOrUnreadableFramesFallBackToTheStoredOnesSilently)
{
    testsupport::writeText(std::filesystem::current_path() / "snd2.bmp", "not a picture");
    QSignalSpy spy(&speaker(), &forms::PictureBox::pictureSet);
    positionChange({Variant(std::int32_t{1}), Variant(std::int32_t{1})}, 3000, "1");
    ASSERT_TRUE(framesArrive(spy, 4));
    positionChange({Variant(std::int32_t{0}), Variant(std::int32_t{0})}, 3000, "0");
    ASSERT_TRUE(framesArrive(spy, 5));
    std::filesystem::remove(std::filesystem::current_path() / "snd2.bmp");

    for (const auto& args : spy) EXPECT_EQ(args[0].value<QPixmap>().size(), QSize(32, 32));
    // Each stored frame is a picture of its own.
    EXPECT_NE(spy[0][0].value<QPixmap>().toImage(), spy[3][0].value<QPixmap>().toImage());
    EXPECT_NE(spy[3][0].value<QPixmap>().toImage(), spy[4][0].value<QPixmap>().toImage());
    EXPECT_TRUE(reporter.numbers().empty());
}

TEST_F(PlaybackTest, FramesThatAreNoFileOrTooLargeFallBackToTheStoredOnesWithoutWaiting)
{
    const std::filesystem::path here = std::filesystem::current_path();
    ASSERT_EQ(::mkfifo((here / "snd1.bmp").c_str(), 0600), 0);  // no writer will ever come
    std::filesystem::create_symlink("/dev/zero", here / "snd2.bmp");
    const auto saveSquare = [&](const char* name, int side) {
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        ASSERT_TRUE(image.save(QString::fromStdString((here / name).string()), "BMP"));
    };
    saveSquare("snd3.bmp", 1025);  // over the frame limit
    saveSquare("snd4.bmp", 1024);  // the largest frame taken
    QSignalSpy spy(&speaker(), &forms::PictureBox::pictureSet);
    positionChange({Variant(std::int32_t{1}), Variant(std::int32_t{1})}, 3000, "1");
    ASSERT_TRUE(framesArrive(spy, 4));
    for (const char* name : {"snd1.bmp", "snd2.bmp", "snd3.bmp", "snd4.bmp"}) std::filesystem::remove(here / name);

    for (int i = 0; i < 3; ++i) EXPECT_EQ(spy[i][0].value<QPixmap>().size(), QSize(32, 32)) << "frame " << i + 1;
    EXPECT_EQ(spy[3][0].value<QPixmap>().size(), QSize(1024, 1024));
    EXPECT_TRUE(reporter.numbers().empty());
}

namespace {

bool isStoredFrame(const QPixmap& given, int frame)
{
    return given.toImage() ==
           storedPicture(QStringLiteral(":/frames/snd%1.bmp").arg(frame)).toImage();
}

}  // namespace

// A frame of ten thousand scans decodes for seconds (each scan goes over its 1024 x 1024 pixels):
// it is refused before decoding, on the worker, and its stored copy is shown silently.
TEST_F(PlaybackTest, AFrameThatTakesTooLongToDecodeFallsBackToTheStoredOne)
{
    FrameFiles frames;
    const QByteArray bomb = testsupport::progressiveJpeg(QSize(1024, 1024), 10000);
    testsupport::writeBytes(std::filesystem::current_path() / "snd1.bmp", std::vector<std::uint8_t>(bomb.begin(), bomb.end()));
    QSignalSpy spy(&speaker(), &forms::PictureBox::pictureSet);
    positionChange({Variant(std::int32_t{1}), Variant(std::int32_t{1})}, 3000, "1");
    ASSERT_TRUE(framesArrive(spy, 4));
    EXPECT_TRUE(isStoredFrame(spy[0][0].value<QPixmap>(), 1));
    EXPECT_EQ(framesGiven(spy), (std::vector<int>{22, 2, 3, 4})) << "the stored frame, 32 px, then the files'";
    EXPECT_TRUE(reporter.numbers().empty());
}

// Played from a start folder that is then removed (or whose volume goes): the position changes
// go on, with the stored frames and no report.
TEST_F(PlaybackTest, FramesOfAStartFolderThatWentAwayAreTheStoredOnesSilently)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::filesystem::path start = root / "start";
    std::filesystem::create_directory(start);
    std::filesystem::current_path(start);
    QSignalSpy spy(&speaker(), &forms::PictureBox::pictureSet);
    {
        FrameFiles frames;
        positionChange({Variant(std::int32_t{1}), Variant(std::int32_t{1})}, 3000, "1");
        EXPECT_TRUE(framesArrive(spy, 4));
        EXPECT_EQ(framesGiven(spy), (std::vector<int>{1, 2, 3, 4}));
    }
    std::filesystem::remove_all(start);
    spy.clear();
    for (int change = 0; change < 3; ++change) {
        positionChange({Variant(std::int32_t{1500}), Variant(std::int32_t{1500})}, 3000, "1500");
        EXPECT_TRUE(framesArrive(spy, 4 * (change + 1)));
    }
    positionChange({Variant(std::int32_t{3000}), Variant(std::int32_t{3000})}, 3000, "3000");
    EXPECT_TRUE(framesArrive(spy, 13));
    std::filesystem::current_path(previous);

    for (int i = 0; i < 12; ++i) EXPECT_TRUE(isStoredFrame(spy[i][0].value<QPixmap>(), i % 4 + 1)) << i;
    EXPECT_TRUE(isStoredFrame(spy[12][0].value<QPixmap>(), 0));
    EXPECT_EQ(label("lbltime"), QStringLiteral("3"));
    EXPECT_TRUE(reporter.numbers().empty()) << reporter.reports.front().description();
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
