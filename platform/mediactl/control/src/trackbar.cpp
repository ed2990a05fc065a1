#include "trackbar.h"

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QWheelEvent>

#include "automation/variant.h"

namespace mediactl {

namespace {

QString secondsText(int ms) { return QString::fromStdString(automation::numberText(ms / 1000.0)); }

// The trackbar to assistive technology: a slider whose value is the position shown, in whole
// seconds as a reader speaks it, read when asked rather than announced as play moves it. Its
// description gives the length ("of 30 seconds"), so that a reader that speaks the name, the
// role, the value and the description says the position once: "Position slider 1. of 30 seconds".
class TrackbarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TrackbarAccessible(Trackbar* trackbar) : QAccessibleWidget(trackbar, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Description) return trackbar()->lengthText();
        if (kind == QAccessible::Value) return trackbar()->positionText();
        return QAccessibleWidget::text(kind);
    }

    QVariant currentValue() const override { return std::round(trackbar()->sliderPosition() / 1000.0); }
    // A reader that sets the value moves the trackbar as the user would.
    void setCurrentValue(const QVariant& seconds) override
    {
        trackbar()->setSliderPosition(int(seconds.toDouble() * 1000));
        trackbar()->triggerAction(QAbstractSlider::SliderMove);
    }
    QVariant maximumValue() const override { return trackbar()->maximum() / 1000.0; }
    QVariant minimumValue() const override { return trackbar()->minimum() / 1000.0; }
    QVariant minimumStepSize() const override { return trackbar()->singleStep() / 1000.0; }

private:
    Trackbar* trackbar() const { return static_cast<Trackbar*>(widget()); }
};

QAccessibleInterface* trackbarFactory(const QString& className, QObject* object)
{
    auto* trackbar = qobject_cast<Trackbar*>(object);
    // Asked once per class from the object's own upwards: answer for its own class.
    if (!trackbar || className != QLatin1String(object->metaObject()->className())) return nullptr;
    return new TrackbarAccessible(trackbar);
}

}  // namespace

Trackbar::Trackbar(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    // Qt asks every installed factory about every object: install this one once.
    static const bool installed = (QAccessible::installFactory(trackbarFactory), true);
    (void)installed;
    setTracking(false);
    // Every action of the user's ends here with the position it chose (keys, the wheel, a click
    // and a drag's end); a drag also seeks as it goes.
    connect(this, &QAbstractSlider::actionTriggered, this, [this] { emit seekRequested(sliderPosition()); });
    connect(this, &QAbstractSlider::sliderMoved, this, &Trackbar::seekRequested);
}

void Trackbar::showPlayPosition(int ms)
{
    if (!isSliderDown()) setSliderPosition(ms);
}

void Trackbar::showSeekPosition(int ms)
{
    if (isSliderDown()) return;
    // setValue raises the accessibility value event, once, for a change the user made.
    setValue(ms);
}

QString Trackbar::positionText() const
{
    if (!isEnabled()) return {};
    return tr("%1 of %2 seconds").arg(QString::number(std::lround(sliderPosition() / 1000.0)), secondsText(maximum()));
}

QString Trackbar::lengthText() const
{
    if (!isEnabled()) return {};
    return tr("of %1 seconds").arg(secondsText(maximum()));
}

void Trackbar::keyPressEvent(QKeyEvent* event)
{
    // QAbstractSlider steps from its value, which play leaves behind: step from what is shown.
    int target = sliderPosition();
    switch (event->key()) {
    case Qt::Key_Up: target += singleStep(); break;
    case Qt::Key_Down: target -= singleStep(); break;
    case Qt::Key_PageUp: target += pageStep(); break;
    case Qt::Key_PageDown: target -= pageStep(); break;
    case Qt::Key_End: target = maximum(); break;
    default: QSlider::keyPressEvent(event); return;
    }
    setSliderPosition(std::clamp(target, minimum(), maximum()));
    triggerAction(SliderMove);
    event->accept();
}

void Trackbar::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    const int notches = (delta.y() != 0 ? delta.y() : delta.x()) / QWheelEvent::DefaultDeltasPerStep;
    event->accept();
    if (notches == 0) return;
    setSliderPosition(std::clamp(sliderPosition() + notches * singleStep(), minimum(), maximum()));
    triggerAction(SliderMove);
}

}  // namespace mediactl
