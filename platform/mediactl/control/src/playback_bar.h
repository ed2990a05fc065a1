#pragma once
// The control's own playback controls: play/pause, stop and a trackbar, laid out to fill the
// widget whatever its size (161 x 25 px on the main window). A view with intent signals: the
// setters show state and never emit; only the user's clicks, drags and keys do.
//
// UI thread only. Positions and lengths are milliseconds.

#include <QIcon>
#include <QWidget>

class QToolButton;

namespace mediactl {

class Trackbar;

class PlaybackBar : public QWidget {
    Q_OBJECT
public:
    explicit PlaybackBar(QWidget* parent = nullptr);

    // No file open: every control disabled and the trackbar empty.
    void showClosed();
    void showOpen(int lengthMs);
    // The open file turned out shorter than it said (cut short, or shrinking as it played).
    void showLength(int lengthMs);
    // Play/Pause is a toggle, pressed while playing, so that a screen reader says when it changes.
    void showPlaying(bool playing);
    // Where play is. Ignored while the user holds the trackbar, so a drag is not fought by play;
    // a screen reader is not told (see trackbar.h).
    void showPosition(int ms);
    // Where a seek the user asked for arrived; a screen reader is told.
    void showSeek(int ms);

    QSize sizeHint() const override;

signals:
    void playPauseClicked();
    void stopClicked();
    void seekRequested(int ms);
    // Relative seek from the keyboard (Left/Right).
    void seekByRequested(int deltaMs);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Left, Right and Home seek from anywhere in the bar; true when key was one of them.
    bool handleSeekKey(int key);
    // The buttons' icons from the style in use.
    void takeStyleIcons();

    QToolButton* playPause_;
    QToolButton* stop_;
    Trackbar* trackbar_;
    QIcon playIcon_;
    QIcon pauseIcon_;
};

}  // namespace mediactl
