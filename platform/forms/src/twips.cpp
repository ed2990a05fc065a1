#include "forms/twips.h"

#include <algorithm>

#include <QEvent>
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

namespace {

void moveWithin(QWidget& window, QPoint designed)
{
    QScreen* screen = QGuiApplication::screenAt(designed);
    if (!screen) screen = window.screen();
    const QSize frame = window.frameGeometry().size();
    window.move(screen ? placedWithin(QRect(designed, frame), screen->availableGeometry()) : designed);
}

// The frame the window system adds is known only once the window is shown: places the window
// again then, with it.
class PlaceWhenShown : public QObject {
public:
    PlaceWhenShown(QWidget& window, QPoint designed) : QObject(&window), designed_(designed)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            moveWithin(*static_cast<QWidget*>(watched), designed_);
            deleteLater();
        }
        return false;
    }

private:
    QPoint designed_;
};

}  // namespace

void placeWindow(QWidget& window, QPoint designed)
{
    // A Wayland compositor places the windows itself; a client cannot, and Qt only records it.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
    moveWithin(window, designed);
    if (!window.isVisible()) new PlaceWhenShown(window, designed);
}

}  // namespace forms
