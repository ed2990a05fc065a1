#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QTest>

#include "automation/runtime_error.h"
#include "forms/picture.h"
#include "sound_files.h"
#include "error_of.h"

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
    for (const char* format : {"bmp", "jpg", "ico"}) {
        // The content decides, not the name: each is saved under a name without its extension.
        const fs::path file = tmp / (std::string("picture-") + format + ".dat");
        ASSERT_TRUE(halves().save(QString::fromStdString(file.string()), format)) << format;
        const QImage loaded = forms::loadPicture(file.string()).toImage();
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
    const int error = errorOf([] { EXPECT_EQ(forms::loadPicture("snd0.bmp").size(), QSize(32, 32)); });
    fs::current_path(previous);
    EXPECT_EQ(error, 0);
}

TEST(LoadPicture, Errors)
{
    testsupport::TempDir tmp;
    testsupport::writeText(tmp / "notes.bmp", "not a picture at all");
    testsupport::writeText(tmp / "empty.bmp", "");
    testsupport::writeBytes(tmp / "cut.bmp", {'B', 'M', 0x36, 0x10, 0, 0, 0, 0});
    fs::create_directory(tmp / "folder.bmp");
    // Neither is waited on nor read: a pipe with no writer would hold the window, a device
    // never ends.
    ASSERT_EQ(::mkfifo((tmp / "fifo.bmp").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", tmp / "zero.bmp");
    const struct {
        fs::path file;
        int error;
    } cases[] = {
        {tmp / "fifo.bmp", 75},
        {tmp / "zero.bmp", 75},
        {tmp / "missing.bmp", 53},
        {tmp / "notes.bmp" / "below.bmp", 53},
        {tmp / "notes.bmp", 481},
        {tmp / "empty.bmp", 481},
        {tmp / "cut.bmp", 481},
        {tmp / "folder.bmp", 75},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf([&] { forms::loadPicture(c.file.string()); }), c.error) << c.file;
}

TEST(PictureBox, AutoSizeTakesThePicturesSize)
{
    const QPixmap picture = QPixmap::fromImage(halves());
    forms::PictureBox box;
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
    const auto save = [&](const char* name, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(QString::fromStdString((tmp / name).string()), "BMP"));
        return (tmp / name).string();
    };
    EXPECT_EQ(forms::loadPicture(save("square.bmp", {1024, 1024}), limits).size(), QSize(1024, 1024));
    EXPECT_EQ(errorOf([&] { forms::loadPicture(save("wide.bmp", {1025, 1}), limits); }), 481);
    EXPECT_EQ(errorOf([&] { forms::loadPicture(save("tall.bmp", {1, 1025}), limits); }), 481);
    // A header that claims 100000 x 100000 pixels over a few bytes is refused before decoding.
    std::vector<std::uint8_t> claims = {'B', 'M', 0x3E, 0, 0, 0, 0, 0, 0, 0, 0x3E, 0, 0, 0, 40, 0, 0, 0,
                                        0xA0, 0x86, 0x01, 0, 0xA0, 0x86, 0x01, 0, 1, 0, 1, 0};
    claims.resize(0x46, 0);
    testsupport::writeBytes(tmp / "claims.bmp", claims);
    EXPECT_EQ(errorOf([&] { forms::loadPicture((tmp / "claims.bmp").string(), limits); }), 481);
    // Over the byte limit: refused unread, whatever it holds.
    fs::resize_file(save("padded.bmp", {8, 8}), 5 * 1024 * 1024 + 1);
    EXPECT_EQ(errorOf([&] { forms::loadPicture((tmp / "padded.bmp").string(), limits); }), 481);
    // The same file is taken by limits that allow it, and still refused by those that do not.
    EXPECT_EQ(forms::loadPicture((tmp / "wide.bmp").string()).size(), QSize(1025, 1));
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
    const QPixmap first = forms::loadPicture(file.toStdString());
    EXPECT_EQ(forms::loadPicture(file.toStdString()).cacheKey(), first.cacheKey()) << "unchanged: not decoded again";

    // Rewritten in place with the same size: the modification time tells.
    const auto stamp = [&](int seconds) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.toLocal8Bit().constData(), times, 0), 0);
    };
    stamp(1000);
    const QPixmap touched = forms::loadPicture(file.toStdString());
    EXPECT_NE(touched.cacheKey(), first.cacheKey());
    ASSERT_TRUE(blue.save(file, "BMP"));
    stamp(2000);
    EXPECT_EQ(forms::loadPicture(file.toStdString()).toImage().pixelColor(3, 3), QColor(Qt::blue));

    // Replaced by another file under the same name, with the same size and time: a new inode.
    const QString other = QString::fromStdString((tmp / "other.bmp").string());
    ASSERT_TRUE(red.save(other, "BMP"));
    const timespec times[2] = {{2000, 0}, {2000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, other.toLocal8Bit().constData(), times, 0), 0);
    fs::rename(other.toStdString(), file.toStdString());
    EXPECT_EQ(forms::loadPicture(file.toStdString()).toImage().pixelColor(3, 3), QColor(Qt::red));
}

namespace {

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
    QTest::qWait(20);
    PaintCounter counter;
    box.installEventFilter(&counter);

    // Others in between, ending on the one shown: nothing to draw.
    box.setPicture(b);
    box.setPicture(a);
    QTest::qWait(20);
    EXPECT_EQ(counter.paints, 0);
    box.setPicture(a);
    QTest::qWait(20);
    EXPECT_EQ(counter.paints, 0);

    box.setPicture(b);
    QTest::qWait(20);
    EXPECT_GE(counter.paints, 1);
    EXPECT_EQ(box.grab().toImage().pixelColor(2, 8), b.toImage().pixelColor(2, 8));
}

