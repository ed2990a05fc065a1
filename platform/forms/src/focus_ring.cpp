#include "forms/focus_ring.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace forms {

namespace {

// The window's own child that holds focused: a combo box for its line edit, a list for its viewport.
QWidget* controlOf(QWidget* window, QWidget* focused)
{
    for (QWidget* w = focused; w && w != window; w = w->parentWidget())
        if (w->parentWidget() == window) return w;
    return nullptr;
}

}  // namespace

FocusRing::FocusRing(QWidget* window) : QObject(window), window_(window)
{
    window->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
}

QRect FocusRing::ringArea() const
{
    if (!ringed_ || !ringed_->isVisible()) return {};
    return ringed_->geometry().adjusted(-kWidth, -kWidth, kWidth, kWidth);
}

void FocusRing::follow(QWidget* focused)
{
    const QRect before = ringArea();
    if (ringed_) ringed_->removeEventFilter(this);
    ringed_ = controlOf(window_, focused);
    if (ringed_) ringed_->installEventFilter(this);
    window_->update(before);
    window_->update(ringArea());
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ringed_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) window_->update();
    if (watched == window_ && event->type() == QEvent::Paint && !ringArea().isEmpty()) {
        // The window's background is painted by now and its controls come after: only the band
        // outside the control shows.
        QPainter painter(window_);
        const QRect ring = ringArea();
        painter.setClipRegion(QRegion(ring) - QRegion(ring.adjusted(kWidth, kWidth, -kWidth, -kWidth)));
        painter.fillRect(ring, window_->palette().color(QPalette::Active, QPalette::Highlight));
    }
    return false;
}

}  // namespace forms
