#pragma once
// A ring that the window draws around whichever of its controls has the keyboard focus, in the
// platform's highlight colour, just outside the control, so that the focus is plain to see
// whatever the style draws (some draw only a faint outline, or nothing on an empty list). The
// window paints it on its own background: it is no widget, takes no input and is nothing a
// screen reader meets.

#include <QObject>
#include <QPointer>
#include <QRect>

class QWidget;

#include "platform_export.h"

namespace forms {

class PLATFORM_EXPORT FocusRing : public QObject {
    Q_OBJECT
public:
    // Follows the focus among window's child controls; owned by window.
    explicit FocusRing(QWidget* window);

    // The control it rings now, nullptr when the focus is elsewhere.
    QWidget* ringed() const { return ringed_; }
    // Where the ring is drawn, in the window's coordinates; empty when there is none.
    QRect ringArea() const;

    static constexpr int kWidth = 2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(QWidget* focused);

    QWidget* window_;
    QPointer<QWidget> ringed_;
};

}  // namespace forms
