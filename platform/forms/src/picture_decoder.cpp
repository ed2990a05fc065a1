#include "picture_decoder.h"

#include <algorithm>
#include <mutex>

#include <QBuffer>
#include <QImageReader>

#include "automation/runtime_error.h"

namespace forms::detail {

using automation::RuntimeError;
namespace err = automation::err;

namespace {

bool fits(QSize size, const PictureLimits& limits)
{
    return size.width() <= limits.maxPixels.width() && size.height() <= limits.maxPixels.height();
}

// Qt's limit on the memory one decode may allocate is the process's, not the reader's: decodes
// take turns, each under the limit that its own limits give.
std::mutex& decodeTurn()
{
    static std::mutex turn;
    return turn;
}

// Memory for the largest picture the limits allow, at 8 bytes a pixel (16 bits a channel, the
// widest of Qt's formats that a picture file decodes to), in whole MiB.
int allocationLimitMb(const PictureLimits& limits)
{
    const qint64 bytes = qint64(limits.maxPixels.width()) * limits.maxPixels.height() * 8;
    return static_cast<int>(std::clamp<qint64>((bytes + (1 << 20) - 1) >> 20, 1, 1 << 20));
}

}  // namespace

int jpegScans(const QByteArray& bytes, int limit)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n < 2 || b[0] != 0xFF || b[1] != 0xD8) return 0;
    int scans = 0;
    // After each segment's header comes either the next marker or, after a start of scan, its
    // entropy-coded data, in which a 0xFF byte is followed by 0x00 (a stuffed byte) or a restart
    // marker; the walk steps through that data a byte at a time.
    for (qsizetype i = 2; i + 1 < n && scans <= limit;) {
        if (b[i] != 0xFF) {
            ++i;
            continue;
        }
        const unsigned char marker = b[i + 1];
        if (marker == 0xFF) {  // fill byte before a marker
            ++i;
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no segment
            i += 2;
            continue;
        }
        if (marker == 0xD9) break;  // end of image
        if (i + 3 >= n) break;
        const int length = (b[i + 2] << 8) | b[i + 3];
        if (marker == 0xDA) ++scans;
        i += 2 + std::max(length, 2);
    }
    return scans;
}

RuntimeError tooLargePicture(const std::string& name)
{
    return RuntimeError::withDetail(err::InvalidPicture, name + " is too large");
}

QImage decodePicture(const QByteArray& bytes, const PictureLimits& limits, const std::string& name)
{
    QByteArray data = bytes;  // QBuffer wants a byte array it may write to; this one is shared
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // The header's size, before the pixels are decoded: a small file may claim a huge picture.
    const QSize claimed = reader.size();
    if (claimed.isValid() && !fits(claimed, limits)) throw tooLargePicture(name);
    if (jpegScans(bytes, limits.maxJpegScans) > limits.maxJpegScans) throw tooLargePicture(name);
    QImage image;
    {
        const std::lock_guard turn(decodeTurn());
        const struct AllocationLimit {
            int previous = QImageReader::allocationLimit();
            explicit AllocationLimit(int mb) { QImageReader::setAllocationLimit(mb); }
            ~AllocationLimit() { QImageReader::setAllocationLimit(previous); }
        } limit(allocationLimitMb(limits));
        image = reader.read();
    }
    if (image.isNull()) throw RuntimeError(err::InvalidPicture);
    if (!fits(image.size(), limits)) throw tooLargePicture(name);
    return image;
}

}  // namespace forms::detail
