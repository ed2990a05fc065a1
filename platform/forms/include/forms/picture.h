#pragma once
// Pictures loaded from files, and the picture box that sizes itself to its picture.

#include <string>

#include <QLabel>
#include <QPixmap>

#include "platform_export.h"

namespace forms {

// How large a picture loadPicture takes; a larger one is refused before it is read or decoded.
struct PLATFORM_EXPORT PictureLimits {
    qint64 maxFileBytes = 64 * 1024 * 1024;
    QSize maxPixels{8192, 8192};  // width and height each at most
};

// Reads a BMP, JPEG or ICO file (a path as the host spells it, relative to the working
// directory when not absolute). The file is opened on every call, without waiting, and only a
// regular file is read. Its picture is decoded once for each identity of the file (device,
// inode, size and modification time): a file unchanged since it was last read gives the same
// picture again without being read, a changed or replaced one is read anew.
// Error 53 "File not found" when it is missing; 75 "Path/File access error" for a folder, a
// FIFO, a device or a socket; 481 "Invalid picture" when it cannot be read as a picture or is
// larger than limits allow. UI thread only.
PLATFORM_EXPORT QPixmap loadPicture(const std::string& file, const PictureLimits& limits = {});

class PLATFORM_EXPORT PictureBox : public QLabel {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    // Shows the picture; with auto-size on, the box takes the picture's size at once. It is
    // drawn when control returns to the event loop, and not again while it is the one shown.
    void setPicture(const QPixmap& picture);
    const QPixmap& picture() const { return picture_; }

    void setAutoSize(bool on);
    bool autoSize() const { return autoSize_; }

signals:
    // Every setPicture, also when the picture is the one already shown.
    void pictureSet(const QPixmap& picture);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showPicture();

    QPixmap picture_;
    qint64 shownKey_ = 0;  // cacheKey of the picture drawn (0: none)
    bool showPending_ = false;
    bool autoSize_ = false;
};

}  // namespace forms
