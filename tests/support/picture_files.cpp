#include "picture_files.h"

#include <stdexcept>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

namespace testsupport {

namespace {

const QByteArray kStartOfScan("\xFF\xDA", 2);
const QByteArray kEndOfImage("\xFF\xD9", 2);

}  // namespace

int markedScans(const QByteArray& jpeg) { return static_cast<int>(jpeg.count(kStartOfScan)); }

QByteArray progressiveJpeg(QSize size, int scans)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) image.setPixel(x, y, qRgb(x * 7 % 256, y * 5 % 256, (x ^ y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.setQuality(75);
    if (!writer.write(image)) throw std::runtime_error("JPEG writer: " + writer.errorString().toStdString());

    const qsizetype lastScan = bytes.lastIndexOf(kStartOfScan);
    const qsizetype end = bytes.lastIndexOf(kEndOfImage);
    const int written = markedScans(bytes);
    if (lastScan < 0 || end < lastScan || scans < written)
        throw std::runtime_error("no progressive JPEG of " + std::to_string(scans) + " scans");
    const QByteArray repeated = bytes.mid(lastScan, end - lastScan);
    QByteArray out = bytes.left(end);
    out.reserve(bytes.size() + repeated.size() * (scans - written));
    for (int i = written; i < scans; ++i) out += repeated;
    out += kEndOfImage;
    return out;
}

}  // namespace testsupport
