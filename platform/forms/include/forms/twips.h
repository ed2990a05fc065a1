#pragma once
// Places and sizes on the windows are designed in twips, 1/1440 inch. They follow the logical
// DPI of the screen, as the fonts do: pixels = twips × dpi / 1440, which is 15 twips to the pixel
// at 96 dpi and 10 at 144. Where Qt scales device-independent pixels itself, the logical DPI it
// reports stays 96 and the layout is the designed one in those pixels.

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

#include "platform_export.h"

namespace forms {

inline constexpr int kTwipsPerInch = 1440;
inline constexpr int kDesignDpi = 96;

// To the nearest pixel.
constexpr int twipsToPixels(int twips, int dpi = kDesignDpi)
{
    return (twips * dpi + kTwipsPerInch / 2) / kTwipsPerInch;
}

// A rectangle given as left, top, width and height in twips.
constexpr QRect twipsRect(const QRect& twips, int dpi = kDesignDpi)
{
    return QRect(twipsToPixels(twips.x(), dpi), twipsToPixels(twips.y(), dpi), twipsToPixels(twips.width(), dpi),
                 twipsToPixels(twips.height(), dpi));
}

constexpr QRect twipsRect(int left, int top, int width, int height, int dpi = kDesignDpi)
{
    return twipsRect(QRect(left, top, width, height), dpi);
}

constexpr QSize twipsSize(int width, int height, int dpi = kDesignDpi)
{
    return QSize(twipsToPixels(width, dpi), twipsToPixels(height, dpi));
}

// The logical DPI of the screen the widget's window is on (the primary screen before it is shown).
PLATFORM_EXPORT int logicalDpi(const QWidget& widget);

// Where a window's frame goes so that it lies on the screen's available area: where it is when
// it fits, otherwise moved the least distance that puts it wholly there. A frame larger than
// the area keeps the area's left or top edge, so that its title bar stays reachable.
PLATFORM_EXPORT QPoint placedWithin(const QRect& frame, const QRect& available);

// Moves a top-level window so that its frame's top-left corner is at designed, or as near to it
// as keeps the whole frame on the available area of the screen at that point. On Wayland, where
// the compositor places windows, it leaves the window where the compositor puts it.
PLATFORM_EXPORT void placeWindow(QWidget& window, QPoint designed);

}  // namespace forms
