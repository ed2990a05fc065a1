// libFuzzer target: any bytes as a picture file through the picture loader's decoding, under a
// speaker frame's limits made smaller (128 x 128 pixels, 16 scans), so that what passes them
// decodes fast. What must hold (a fault traps; a hang or unbounded memory is one too): a picture
// is within the limits, and so is a JPEG's count of scans; a refusal is error 481.

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QtGlobal>

#include "automation/runtime_error.h"
#include "picture_decoder.h"

// Qt's readers warn of every damaged picture; a million of them would fill the log.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    forms::PictureLimits limits;
    limits.maxPixels = QSize(128, 128);
    limits.maxJpegScans = 16;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const int scans = forms::detail::jpegScans(bytes, limits.maxJpegScans);
    if (scans < 0 || scans > limits.maxJpegScans + 1) __builtin_trap();
    try {
        const QImage image = forms::detail::decodePicture(bytes, limits, "fuzz.bmp");
        if (image.isNull() || image.width() > 128 || image.height() > 128) __builtin_trap();
        if (scans > limits.maxJpegScans) __builtin_trap();
    } catch (const automation::RuntimeError& e) {
        if (e.number() != automation::err::InvalidPicture) __builtin_trap();
    }
    return 0;
}
