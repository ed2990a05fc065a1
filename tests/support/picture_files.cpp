/*
 * Has Qt write a progressive JPEG into memory, then lengthens it by copying its last scan in front
 * of the end marker. Scans are found by searching for marker bytes, not by parsing segments.
 */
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
    // One colour: each repeated scan then codes the whole picture in a few bytes.
    QImage image(size, QImage::Format_RGB32);
    image.fill(qRgb(90, 140, 200));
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
    // Scans are only ever added, so asking for fewer than the writer made throws.
    if (lastScan < 0 || end < lastScan || scans < written)
        throw std::runtime_error("no progressive JPEG of " + std::to_string(scans) + " scans");
    // Starts at the scan's own marker and stops before the end marker, so copies can follow one
    // another directly. With 10 scans written and 12 wanted, two copies go in.
    const QByteArray repeated = bytes.mid(lastScan, end - lastScan);
    QByteArray out = bytes.left(end);
    out.reserve(bytes.size() + repeated.size() * (scans - written));
    for (int i = written; i < scans; ++i) out += repeated;
    out += kEndOfImage;
    return out;
}

}  // namespace testsupport
