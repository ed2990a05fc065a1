#include "forms/twips.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace forms {

int logicalDpi(const QWidget& widget)
{
    const QScreen* screen = widget.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? qRound(screen->logicalDotsPerInchY()) : kDesignDpi;
}

QPoint placedWithin(const QRect& frame, const QRect& available)
{
    auto along = [](int start, int length, int areaStart, int areaLength) {
        if (length >= areaLength) return areaStart;
        return std::clamp(start, areaStart, areaStart + areaLength - length);
    };
    return QPoint(along(frame.x(), frame.width(), available.x(), available.width()),
                  along(frame.y(), frame.height(), available.y(), available.height()));
}

void placeWindow(QWidget& window, QPoint designed)
{
    QScreen* screen = QGuiApplication::screenAt(designed);
    if (!screen) screen = window.screen();
    // The frame the window system adds is known only once the window is shown; before that the
    // frame is the window itself.
    const QSize frame = window.frameGeometry().size();
    window.move(screen ? placedWithin(QRect(designed, frame), screen->availableGeometry()) : designed);
}

}  // namespace forms
