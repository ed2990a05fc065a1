#include <gtest/gtest.h>

#include <QImage>

#include "automation/runtime_error.h"
#include "forms/picture.h"
#include "sound_files.h"
#include "error_of.h"

using automation::RuntimeError;
namespace stdfs = std::filesystem;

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
        const stdfs::path file = tmp / (std::string("picture-") + format + ".dat");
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
    const stdfs::path previous = stdfs::current_path();
    stdfs::current_path(tmp.path());
    const int error = errorOf([] { EXPECT_EQ(forms::loadPicture("snd0.bmp").size(), QSize(32, 32)); });
    stdfs::current_path(previous);
    EXPECT_EQ(error, 0);
}

TEST(LoadPicture, Errors)
{
    testsupport::TempDir tmp;
    testsupport::writeText(tmp / "notes.bmp", "not a picture at all");
    testsupport::writeText(tmp / "empty.bmp", "");
    testsupport::writeBytes(tmp / "cut.bmp", {'B', 'M', 0x36, 0x10, 0, 0, 0, 0});
    stdfs::create_directory(tmp / "folder.bmp");
    const struct {
        stdfs::path file;
        int error;
    } cases[] = {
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
