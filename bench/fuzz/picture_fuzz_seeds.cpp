// Writes the picture fuzzer's seed corpus into the folder given: a small picture in each format
// Qt reads here (BMP, JPEG baseline and progressive, ICO, GIF, PNG) and a JPEG of many scans.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>

#include "picture_files.h"

namespace {

void save(const std::filesystem::path& file, const QByteArray& bytes)
{
    std::ofstream(file, std::ios::binary).write(bytes.constData(), bytes.size());
}

QByteArray encoded(const QImage& image, const char* format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image)) std::fprintf(stderr, "picture_fuzz_seeds: no %s writer\n", format);
    return bytes;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: picture_fuzz_seeds FOLDER\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::filesystem::path folder = argv[1];
    QImage image(12, 9, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgba(20 * x, 28 * y, 90, 40 + 20 * x));
    for (const char* format : {"bmp", "jpeg", "ico", "png"})
        save(folder / (std::string("seed.") + format), encoded(image, format));
    // Qt reads GIF but writes none: one pixel, transparent.
    save(folder / "seed.gif",
         QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
                    "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
                    43));
    save(folder / "progressive.jpeg", encoded(image.convertToFormat(QImage::Format_RGB32), "jpeg", true));
    save(folder / "scans.jpeg", testsupport::progressiveJpeg(QSize(16, 16), 20));
    return 0;
}
