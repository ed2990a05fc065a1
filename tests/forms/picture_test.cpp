/*
 * Pictures made in temporary folders are loaded through loadPicture, and the decoded image or the
 * error number is compared with what the file's content, kind, size and limits call for. Later
 * tests give pictures to a PictureBox, first directly and then through its worker, and check its
 * size, its repaints and the order in which pictureSet is emitted. Results loaded on the worker
 * arrive as events, so those tests must let the event loop run before they look. The working
 * directory is shared by the whole process, so a test that changes it puts it back before its
 * temporary folder goes.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QTest>

#include "automation/runtime_error.h"
#include "forms/picture.h"
#include "error_of.h"
#include "picture_files.h"
#include "sound_files.h"

#include <QBuffer>
#include <QSignalSpy>

using automation::RuntimeError;
namespace fs = std::filesystem;

namespace {

// A 32 x 32 picture, red on the left half and blue on the right.
QImage halves()
{
    QImage image(32, 32, QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) image.setPixel(x, y, x < 16 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    return image;
}

}  // namespace

TEST(LoadPicture, ReadsBmpJpegAndIco)
{
    testsupport::TempDir tmp;
    // JPEG is lossy, so colours are compared with wide margins, and the sampled columns 4 and 27
    // lie well away from the edge at column 16, where red and blue may bleed into each other.
    for (const char* format : {"bmp", "jpg", "ico"}) {
        // The content decides, not the name: each is saved under a name without its extension.
        const fs::path file = tmp / (std::string("picture-") + format + ".dat");
        ASSERT_TRUE(halves().save(QString::fromStdString(file.string()), format)) << format;
        const QImage loaded = forms::loadPicture(file.string());
        ASSERT_EQ(loaded.size(), QSize(32, 32)) << format;
        const QColor left = loaded.pixelColor(4, 16), right = loaded.pixelColor(27, 16);
        EXPECT_GT(left.red(), 200) << format;
        EXPECT_LT(left.blue(), 60) << format;
        EXPECT_GT(right.blue(), 200) << format;
        EXPECT_LT(right.red(), 60) << format;
    }
}

TEST(LoadPicture, RelativeNamesAreInTheWorkingDirectory)
{
    testsupport::TempDir tmp;
    ASSERT_TRUE(halves().save(QString::fromStdString((tmp / "snd0.bmp").string()), "BMP"));
    const fs::path previous = fs::current_path();
    fs::current_path(tmp.path());
    // errorOf turns a thrown error into its number, with 0 for none, so the working directory is
    // restored on the next line even when loading fails.
    const int error = errorOf([] { EXPECT_EQ(forms::loadPicture("snd0.bmp").size(), QSize(32, 32)); });
    fs::current_path(previous);
    EXPECT_EQ(error, 0);
}

TEST(LoadPicture, Errors)
{
    testsupport::TempDir tmp;
    testsupport::writeText(tmp / "notes.bmp", "not a picture at all");
    testsupport::writeText(tmp / "empty.bmp", "");
    // Eight bytes that begin with the BMP signature: the type is recognisable, but the file ends
    // before its header is complete.
    testsupport::writeBytes(tmp / "cut.bmp", {'B', 'M', 0x36, 0x10, 0, 0, 0, 0});
    fs::create_directory(tmp / "folder.bmp");
    // Neither is waited on nor read: a pipe with no writer would hold the window, a device
    // never ends.
    ASSERT_EQ(::mkfifo((tmp / "fifo.bmp").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", tmp / "zero.bmp");
    // Paths that exist but are not regular files (pipe, device, folder) give 75. A path that leads
    // nowhere gives 53, also when a regular file stands where a folder should be. A regular file
    // whose content is no whole picture gives 481, an empty one included.
    const struct {
        fs::path file;
        int error;
    } cases[] = {
        {tmp / "fifo.bmp", 75},    {tmp / "zero.bmp", 75},
        {tmp / "missing.bmp", 53}, {tmp / "notes.bmp" / "below.bmp", 53},
        {tmp / "notes.bmp", 481},  {tmp / "empty.bmp", 481},
        {tmp / "cut.bmp", 481},    {tmp / "folder.bmp", 75},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf([&] { forms::loadPicture(c.file.string()); }), c.error) << c.file;
}

TEST(LoadPicture, AFileInAWorkingDirectoryThatWasRemovedIsNotFound)
{
    // Read while the working directory still exists: once it is removed, asking for it throws.
    const fs::path previous = fs::current_path();
    int error = 0;
    {
        testsupport::TempDir tmp;
        fs::create_directory(tmp / "start");
        ASSERT_TRUE(halves().save(QString::fromStdString((tmp / "start" / "snd1.bmp").string()), "BMP"));
        fs::current_path(tmp / "start");
        // The same relative name loads before the removal, so the error afterwards comes from the
        // lost directory and not from a bad name or file.
        EXPECT_EQ(forms::loadPicture("snd1.bmp").size(), QSize(32, 32));
        fs::remove_all(tmp / "start");
        error = errorOf([] { forms::loadPicture("snd1.bmp"); });
        fs::current_path(previous);
    }
    EXPECT_EQ(error, 53) << "no internal error from a working directory that has no path";
}

// Each scan of a progressive JPEG goes over every pixel: the count is bounded before decoding.
TEST(LoadPicture, RefusesAJpegOfMoreScansThanTheLimitUndecoded)
{
    testsupport::TempDir tmp;
    const forms::PictureLimits limits{5 * 1024 * 1024, QSize(1024, 1024), 100};
    // 100 is exactly the limit and must load; 101 is the first count refused.
    for (const int scans : {12, 100, 101, 5000}) {
        const QByteArray jpeg = testsupport::progressiveJpeg(QSize(48, 32), scans);
        // Checks the generated file itself, so that a wrong scan count there is not taken for a
        // wrong answer from the loader.
        ASSERT_EQ(testsupport::markedScans(jpeg), scans);
        const fs::path file = tmp / ("scans-" + std::to_string(scans) + ".jpg");
        testsupport::writeBytes(file, std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()));
        if (scans <= limits.maxJpegScans) {
            EXPECT_EQ(forms::loadPicture(file.string(), limits).size(), QSize(48, 32)) << scans;
            continue;
        }
        // Caught here rather than through errorOf because the description is checked as well as
        // the number.
        try {
            forms::loadPicture(file.string(), limits);
            ADD_FAILURE() << scans << " scans decoded";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), 481);
            EXPECT_EQ(e.description(), "Invalid picture: " + file.filename().string() + " is too large");
        }
    }
}

TEST(PictureBox, AutoSizeTakesThePicturesSize)
{
    const QPixmap picture = QPixmap::fromImage(halves());
    forms::PictureBox box;
    // Larger than the picture on purpose: with auto size off, setting a 32 x 32 picture must leave
    // the box at 36 x 36. Turning auto size on then resizes it at once, without a new picture
    // being set.
    box.resize(36, 36);
    box.setPicture(picture);
    EXPECT_EQ(box.size(), QSize(36, 36));
    box.setAutoSize(true);
    EXPECT_EQ(box.size(), QSize(32, 32));
    box.setPicture(picture.scaled(20, 10));
    EXPECT_EQ(box.size(), QSize(20, 10));
    EXPECT_EQ(box.picture().size(), QSize(20, 10));
}

TEST(LoadPicture, RefusesPicturesLargerThanTheLimits)
{
    testsupport::TempDir tmp;
    const forms::PictureLimits limits{5 * 1024 * 1024, QSize(1024, 1024)};
    // Returns the full path so that a call can stand directly as the argument of loadPicture. It
    // uses EXPECT because ASSERT needs a function that returns nothing.
    const auto save = [&](const char* name, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(QString::fromStdString((tmp / name).string()), "BMP"));
        return (tmp / name).string();
    };
    EXPECT_EQ(forms::loadPicture(save("square.bmp", {1024, 1024}), limits).size(), QSize(1024, 1024));
    // Each side is held to the limit by itself: 1025 x 1 has very few pixels and is still refused.
    EXPECT_EQ(errorOf([&] { forms::loadPicture(save("wide.bmp", {1025, 1}), limits); }), 481);
    EXPECT_EQ(errorOf([&] { forms::loadPicture(save("tall.bmp", {1, 1025}), limits); }), 481);
    // A header that claims 100000 x 100000 pixels over a few bytes is refused before decoding.
    std::vector<std::uint8_t> claims = {'B', 'M', 0x3E, 0,    0,    0,    0, 0,    0,    0,    0x3E, 0, 0, 0, 40,
                                        0,   0,   0,    0xA0, 0x86, 0x01, 0, 0xA0, 0x86, 0x01, 0,    1, 0, 1, 0};
    // Zeros bring the 30 listed bytes to 70, so the file is far below the byte limit and only the
    // claimed dimensions can cause the refusal.
    claims.resize(0x46, 0);
    testsupport::writeBytes(tmp / "claims.bmp", claims);
    EXPECT_EQ(errorOf([&] { forms::loadPicture((tmp / "claims.bmp").string(), limits); }), 481);
    // Over the byte limit: refused unread, whatever it holds.
    fs::resize_file(save("padded.bmp", {8, 8}), 5 * 1024 * 1024 + 1);
    // One byte over the limit. The picture inside is only 8 x 8, so its dimensions are not the
    // reason.
    EXPECT_EQ(errorOf([&] { forms::loadPicture((tmp / "padded.bmp").string(), limits); }), 481);
    // The same file is taken by limits that allow it, and still refused by those that do not.
    EXPECT_EQ(forms::loadPicture((tmp / "wide.bmp").string()).size(), QSize(1025, 1));
    // The order matters: the line above has just loaded this file, and a result kept from that
    // call must not get round the stricter limits.
    EXPECT_EQ(errorOf([&] { forms::loadPicture((tmp / "wide.bmp").string(), limits); }), 481);
}

TEST(LoadPicture, DecodesOnceForEachStateOfTheFile)
{
    testsupport::TempDir tmp;
    const QString file = QString::fromStdString((tmp / "frame.bmp").string());
    QImage red(16, 16, QImage::Format_RGB32), blue(16, 16, QImage::Format_RGB32);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    ASSERT_TRUE(red.save(file, "BMP"));
    const QImage first = forms::loadPicture(file.toStdString());
    // Copies of a QImage share their cache key while a fresh decode gets a new one, so equal keys
    // show that the earlier result was used again.
    EXPECT_EQ(forms::loadPicture(file.toStdString()).cacheKey(), first.cacheKey()) << "unchanged: not decoded again";

    // Rewritten in place with the same size: the modification time tells.
    const auto stamp = [&](int seconds) {
        // Sets access and modification time to a fixed second, so the test does not depend on the
        // clock or on how finely the file system records time.
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.toLocal8Bit().constData(), times, 0), 0);
    };
    // Only the time changes here, not the pixels, and that alone must cause a new decode.
    stamp(1000);
    const QImage touched = forms::loadPicture(file.toStdString());
    EXPECT_NE(touched.cacheKey(), first.cacheKey());
    ASSERT_TRUE(blue.save(file, "BMP"));
    stamp(2000);
    EXPECT_EQ(forms::loadPicture(file.toStdString()).pixelColor(3, 3), QColor(Qt::blue));

    // Replaced by another file under the same name, with the same size and time: a new inode.
    const QString other = QString::fromStdString((tmp / "other.bmp").string());
    ASSERT_TRUE(red.save(other, "BMP"));
    // The same 2000 seconds as the file it is about to replace, so that the time cannot give the
    // change away.
    const timespec times[2] = {{2000, 0}, {2000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, other.toLocal8Bit().constData(), times, 0), 0);
    fs::rename(other.toStdString(), file.toStdString());
    EXPECT_EQ(forms::loadPicture(file.toStdString()).pixelColor(3, 3), QColor(Qt::red));
}

namespace {

// Counts the paint events of the widget it is installed on. It returns false so that each event
// still reaches the widget and is drawn as usual.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace

TEST(PictureBox, DrawsTheLastPictureGivenAndNothingWhenItIsTheOneShown)
{
    // Of one size, as a speaker's frames are: a box that changes size is drawn anew for that.
    const QPixmap a = QPixmap::fromImage(halves()), b = QPixmap::fromImage(halves().mirrored(true, false));
    forms::PictureBox box;
    box.setAutoSize(true);
    box.setPicture(a);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // Lets the paints that belong to showing the window finish before the counter is installed.
    QTest::qWait(20);
    PaintCounter counter;
    box.installEventFilter(&counter);

    // Others in between, ending on the one shown: nothing to draw.
    box.setPicture(b);
    // Both calls come before the event loop runs again, so no paint can happen while b is set.
    box.setPicture(a);
    QTest::qWait(20);
    EXPECT_EQ(counter.paints, 0);
    box.setPicture(a);
    QTest::qWait(20);
    EXPECT_EQ(counter.paints, 0);

    box.setPicture(b);
    QTest::qWait(20);
    // At least one, since the platform may ask for more than one paint.
    EXPECT_GE(counter.paints, 1);
    // b is a mirrored, so column 2 is blue in b and red in a. The count is checked first because
    // grab() renders the box itself.
    EXPECT_EQ(box.grab().toImage().pixelColor(2, 8), b.toImage().pixelColor(2, 8));
}

namespace {

// The pictures in these tests differ in size, so the list of sizes tells which picture each signal
// carried and in what order.
std::vector<QSize> sizesGiven(const QSignalSpy& spy)
{
    std::vector<QSize> sizes;
    for (const auto& args : spy) sizes.push_back(args[0].value<QPixmap>().size());
    return sizes;
}

}  // namespace

TEST(PictureBox, LoadsOnAWorkerAndGivesThePicturesInTheOrderAsked)
{
    testsupport::TempDir tmp;
    for (int side : {10, 11, 12}) {
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(Qt::darkBlue);
        ASSERT_TRUE(image.save(QString::fromStdString((tmp / (std::to_string(side) + ".bmp")).string()), "BMP"));
    }
    testsupport::writeText(tmp / "text.bmp", "not a picture");
    const QPixmap fallback = QPixmap::fromImage(halves());
    forms::PictureBox box;
    box.setAutoSize(true);
    QSignalSpy spy(&box, &forms::PictureBox::pictureSet);
    // The two names that cannot be loaded give the 32 x 32 fallback in their own place in the
    // order, so five requests give five signals: 10, 32, 11, 32, 12.
    for (const char* name : {"10.bmp", "missing.bmp", "11.bmp", "text.bmp", "12.bmp"})
        box.loadPicture((tmp / name).string(), {}, fallback);
    EXPECT_EQ(spy.count(), 0) << "given as events, once read";
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() == 5; }, 5000));
    EXPECT_EQ(sizesGiven(spy), (std::vector<QSize>{{10, 10}, {32, 32}, {11, 11}, {32, 32}, {12, 12}}));
    EXPECT_EQ(box.size(), QSize(12, 12));

    // The same file unchanged is the very picture shown, drawn no more.
    const qint64 shown = box.picture().cacheKey();
    box.loadPicture((tmp / "12.bmp").string(), {}, fallback);
    // The signal is still emitted for an unchanged picture, which is how the test knows the load
    // has finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() == 6; }, 5000));
    EXPECT_EQ(box.picture().cacheKey(), shown);
}

TEST(PictureBox, AskingInALaterTurnDropsWhatEarlierTurnsStillWait)
{
    testsupport::TempDir tmp;
    // Slow to decode, yet within these limits: the worker is busy with it for a while.
    const QByteArray slow = testsupport::progressiveJpeg(QSize(1024, 1024), 2000);
    testsupport::writeBytes(tmp / "slow.jpg", std::vector<std::uint8_t>(slow.begin(), slow.end()));
    for (int side : {10, 11}) {
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(Qt::darkBlue);
        ASSERT_TRUE(image.save(QString::fromStdString((tmp / (std::to_string(side) + ".bmp")).string()), "BMP"));
    }
    forms::PictureLimits generous;
    // Equal to the slow file's scan count, which is still allowed; with a lower limit it would be
    // refused quickly and the worker would not stay busy.
    generous.maxJpegScans = 2000;
    forms::PictureBox box;
    QSignalSpy spy(&box, &forms::PictureBox::pictureSet);
    box.loadPicture((tmp / "slow.jpg").string(), generous, {});
    box.loadPicture((tmp / "10.bmp").string(), generous, {});
    // Without this, all three requests would belong to one turn and each would be given.
    QCoreApplication::processEvents();  // the turn ends while the worker decodes
    box.loadPicture((tmp / "11.bmp").string(), generous, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() >= 1; }, 20000));
    // Leaves time for a dropped picture to turn up late, so that the check below would catch it.
    QTest::qWait(50);
    // The slow picture is dropped too, although its decoding had priority in the queue, and so is
    // the 10 x 10 one still waiting behind it.
    EXPECT_EQ(sizesGiven(spy), std::vector<QSize>{QSize(11, 11)});
}
