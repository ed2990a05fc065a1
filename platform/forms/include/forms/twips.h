#pragma once
// Places and sizes on the windows are designed in twips, 1/1440 inch: 15 twips to a
// device-independent pixel at 96 dpi. Qt scales device-independent pixels on HiDPI screens.

#include <QRect>
#include <QSize>

namespace forms {

inline constexpr int kTwipsPerPixel = 15;

constexpr int twipsToPixels(int twips) { return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel; }

// left, top, width, height in twips
constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

constexpr QSize twipsSize(int width, int height) { return QSize(twipsToPixels(width), twipsToPixels(height)); }

}  // namespace forms
