#pragma once
// Decoding a picture file's bytes within limits: the part of loadPicture that reads no file.

#include <string>

#include <QByteArray>
#include <QImage>

#include "automation/runtime_error.h"
#include "forms/picture.h"

namespace forms::detail {

// The picture the bytes hold, checked against limits' pixels, scans and memory before any pixel
// is decoded (maxFileBytes is the caller's). name is the file's, for the description of a
// picture that is too large. Error 481 "Invalid picture" when the bytes hold no picture or one
// over the limits. Any thread.
QImage decodePicture(const QByteArray& bytes, const PictureLimits& limits, const std::string& name);

// Error 481 for the picture file name over the limits: "Invalid picture: <name> is too large".
automation::RuntimeError tooLargePicture(const std::string& name);

// The count of scans of a JPEG (its start-of-scan markers, walked segment by segment as a
// decoder does), counted up to limit + 1 at most; 0 for bytes that are no JPEG.
int jpegScans(const QByteArray& bytes, int limit);

}  // namespace forms::detail
