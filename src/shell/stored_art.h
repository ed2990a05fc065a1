#pragma once
// The pictures stored with the program (the resources folder), by resource name:
// ":/icon.ico", ":/speaker.bmp", ":/logo.jpg", ":/frames/snd0.bmp" to ":/frames/snd4.bmp".

#include <QPixmap>
#include <QString>

// Error 481 "Invalid picture" when the name is not stored or cannot be read.
QPixmap storedPicture(const QString& name);
