#pragma once
// Picture files made by the tests and benchmarks themselves.

#include <QByteArray>
#include <QSize>

namespace testsupport {

// A progressive JPEG of size, of one colour, whose last scan (a refinement of the brightness) comes again and
// again, so that it holds scans scans in all: each goes over every pixel once more, which is
// how a few megabytes can take a decoder minutes. At least the dozen or so scans of the
// progression Qt's writer uses.
QByteArray progressiveJpeg(QSize size, int scans);

// The number of start-of-scan markers in bytes that are no entropy-coded data (the writer
// stuffs every 0xFF there), which is the count of scans of a JPEG without thumbnails.
int markedScans(const QByteArray& jpeg);

}  // namespace testsupport
