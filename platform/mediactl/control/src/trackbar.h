#pragma once
// The control's position trackbar, as a screen reader can use it while the file plays.
//
// Play moves the handle without moving the value: showPlayPosition() changes only the slider's
// position (tracking is off), which raises no accessibility event, so a reader whose focus rests
// on the trackbar is not interrupted four times a second. The value, and with it the one value
// event a reader speaks, changes only when the user moves the trackbar (a click, the end of a
// drag, a key, the wheel) or a seek the user asked for is shown. To assistive technology the
// trackbar gives its position in whole seconds, as it is now, and its length as a description,
// so that a reader says the position once: "Position slider 4. of 20 seconds".
//
// UI thread only. Positions and lengths are milliseconds.

#include <QSlider>

namespace mediactl {

class Trackbar : public QSlider {
    Q_OBJECT
public:
    explicit Trackbar(QWidget* parent = nullptr);

    // The handle follows play; nothing is announced. Ignored while the user holds the handle.
    void showPlayPosition(int ms);
    // The position a seek of the user's reached: announced as the user's move.
    void showSeekPosition(int ms);

    // "4 of 20 seconds": the position shown, rounded to whole seconds, and the length.
    QString positionText() const;
    // "of 20 seconds": the length alone.
    QString lengthText() const;

signals:
    // The user moved the trackbar: a click, a drag (live, while it goes on), a key or the wheel.
    void seekRequested(int ms);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

}  // namespace mediactl
