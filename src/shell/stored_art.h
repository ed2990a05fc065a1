#pragma once
// The pictures stored with the program (the resources folder), by resource name:
// ":/icon.ico", ":/speaker.bmp", ":/logo.jpg", ":/frames/snd0.bmp" to ":/frames/snd4.bmp".

#include <QImage>
#include <QPixmap>
#include <QString>

// Error 481 "Invalid picture" when the name is not stored or cannot be read. UI thread.
QPixmap storedPicture(const QString& name);
// The same as an image; any thread.
QImage storedImage(const QString& name);
