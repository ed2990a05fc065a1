#include "forms/twips.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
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

bool frameKnown(const QWidget& window) { return window.frameGeometry().size() != window.size(); }

// The frame the window system adds is known only once the window is shown, and under a window
// manager that reparents the window only some time after that (its title bar was left below the
// screen's edge at scale 2): places the window again when it is shown, and once more when its
// frame is first known, within the first seconds; after those the place is the user's.
class PlaceWhenShown : public QObject {
public:
    PlaceWhenShown(QWidget& window, QPoint designed) : QObject(&window), designed_(designed)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto& window = *static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::Show:
            moveWithin(window, designed_);
            if (frameKnown(window)) {
                deleteLater();
            } else if (!waiting_) {
                waiting_ = true;
                QTimer::singleShot(kFrameWaitMs, this, &QObject::deleteLater);
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
            if (waiting_ && frameKnown(window)) {
                waiting_ = false;
                moveWithin(window, designed_);
                deleteLater();
            }
            break;
        default: break;
        }
        return false;
    }

private:
    static constexpr int kFrameWaitMs = 3000;
    QPoint designed_;
    bool waiting_ = false;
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
