#pragma once
// Pictures loaded from files, and the picture box that sizes itself to its picture.

#include <string>

#include <QLabel>
#include <QPixmap>

namespace forms {

// Reads a BMP, JPEG or ICO file (a path as the host spells it, relative to the working
// directory when not absolute). Error 53 "File not found" when it is missing, 481 "Invalid
// picture" when it cannot be read as a picture.
QPixmap loadPicture(const std::string& file);

class PictureBox : public QLabel {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    // Shows the picture; with auto-size on, the box takes the picture's size.
    void setPicture(const QPixmap& picture);
    const QPixmap& picture() const { return picture_; }

    void setAutoSize(bool on);
    bool autoSize() const { return autoSize_; }

signals:
    // Every setPicture, also when the picture is the one already shown.
    void pictureSet(const QPixmap& picture);

private:
    QPixmap picture_;
    bool autoSize_ = false;
};

}  // namespace forms
