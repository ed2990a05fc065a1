#pragma once
// Pictures loaded from files, and the picture box that sizes itself to its picture.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include <QImage>
#include <QLabel>
#include <QPixmap>

#include "platform_export.h"

namespace forms {

// How much work loadPicture takes on: a file larger than these is refused before it is read
// or decoded, whatever its header says of it.
struct PLATFORM_EXPORT PictureLimits {
    qint64 maxFileBytes = 64 * 1024 * 1024;
    QSize maxPixels{8192, 8192};  // width and height each at most
    // A JPEG's decoding time grows with its count of scans (each goes over every pixel); an
    // encoder writes a dozen or so.
    int maxJpegScans = 100;
};

// Reads a BMP, JPEG or ICO file (a path as the host spells it, relative to the working
// directory when not absolute). The file is opened on every call, without waiting, and only a
// regular file is read. Its picture is decoded once for each identity of the file (device,
// inode, size and modification time): a file unchanged since it was last read gives the same
// picture again (the same cacheKey) without being read, a changed or replaced one is read anew.
// Error 53 "File not found" when it is missing, its folder too; 75 "Path/File access error" for
// a folder, a FIFO, a device or a socket; 481 "Invalid picture" when it cannot be read as a
// picture or is over the limits (in bytes, in pixels, in scans, or in memory to decode it).
// Any thread; it blocks while the file is read and decoded.
PLATFORM_EXPORT QImage loadPicture(const std::string& file, const PictureLimits& limits = {});

class PictureWorker;

class PLATFORM_EXPORT PictureBox : public QLabel {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);
    ~PictureBox() override;

    // Shows the picture; with auto-size on, the box takes the picture's size at once. It is
    // drawn when control returns to the event loop, and not again while it is the one shown.
    void setPicture(const QPixmap& picture);
    const QPixmap& picture() const { return picture_; }

    // Gives the box the picture of file, read by loadPicture with limits on a worker thread,
    // or fallback where the file is missing, no picture or over the limits, silently. Returns at
    // once: the UI thread never opens the file. The pictures asked for in one turn of the event
    // loop are given in the order asked, each once the worker has it (an event of the UI
    // thread, which calls setPicture). Asking again in a later turn drops what the box has not
    // been given yet of earlier turns, so the box ends on the last picture asked for however
    // slow the earlier ones are.
    void loadPicture(const std::string& file, const PictureLimits& limits, const QPixmap& fallback);

    void setAutoSize(bool on);
    bool autoSize() const { return autoSize_; }

signals:
    // Every setPicture, also when the picture is the one already shown.
    void pictureSet(const QPixmap& picture);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Asked {
        std::uint64_t id;
        QPixmap fallback;
    };
    void showPicture();
    // With auto-size on, takes the picture's size.
    void fitPicture();
    // The worker's picture for request id (null: use the fallback).
    void receive(std::uint64_t id, const QImage& image);
    QPixmap pixmapOf(const QImage& image);

    QPixmap picture_;
    qint64 shownKey_ = 0;  // cacheKey of the picture drawn (0: none)
    bool showPending_ = false;
    bool autoSize_ = false;

    std::unique_ptr<PictureWorker> worker_;
    std::deque<Asked> asked_;  // not given yet, oldest first
    bool turnOpen_ = false;    // a picture was asked for in this turn of the event loop
    // The pictures made from the worker's last images, so that an unchanged file gives the box
    // the very picture it shows.
    std::deque<std::pair<qint64, QPixmap>> made_;
};

}  // namespace forms
