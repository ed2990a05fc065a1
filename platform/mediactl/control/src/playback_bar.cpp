#include "playback_bar.h"

#include <QKeyEvent>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>

#include "forms/look.h"
#include "trackbar.h"

namespace mediactl {

namespace {

constexpr int kKeySeekMs = 1000;

// A click on the trackbar jumps there at once (and starts a drag) instead of paging.
class JumpClickStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

PlaybackBar::PlaybackBar(QWidget* parent)
    : QWidget(parent), playPause_(new QToolButton(this)), stop_(new QToolButton(this)), trackbar_(new Trackbar(this))
{
    playPause_->setObjectName("playPause");
    stop_->setObjectName("stop");
    trackbar_->setObjectName("trackbar");

    playPause_->setCheckable(true);
    takeStyleIcons();
    stop_->setAccessibleName(tr("Stop"));
    trackbar_->setAccessibleName(tr("Position"));

    auto* jumpStyle = new JumpClickStyle;
    jumpStyle->setParent(trackbar_);
    trackbar_->setStyle(jumpStyle);
    trackbar_->setSingleStep(kKeySeekMs);
    trackbar_->setPageStep(10 * kKeySeekMs);

    for (QWidget* w :
         {static_cast<QWidget*>(playPause_), static_cast<QWidget*>(stop_), static_cast<QWidget*>(trackbar_)}) {
        w->setFocusPolicy(Qt::StrongFocus);
        w->installEventFilter(this);
    }
    setFocusProxy(playPause_);

    // The control paints its whole area in the desktop's colours, whatever the window it sits
    // on (the main window is black): the roles its parts draw with are its own.
    forms::usePlatformLook(this);

    connect(playPause_, &QToolButton::clicked, this, &PlaybackBar::playPauseClicked);
    connect(stop_, &QToolButton::clicked, this, &PlaybackBar::stopClicked);
    connect(trackbar_, &Trackbar::seekRequested, this, &PlaybackBar::seekRequested);

    showPlaying(false);
    showClosed();
}

void PlaybackBar::showClosed()
{
    {
        const QSignalBlocker block(trackbar_);
        trackbar_->setRange(0, 0);
    }
    for (QWidget* w :
         {static_cast<QWidget*>(playPause_), static_cast<QWidget*>(stop_), static_cast<QWidget*>(trackbar_)})
        w->setEnabled(false);
}

void PlaybackBar::showOpen(int lengthMs)
{
    {
        const QSignalBlocker block(trackbar_);
        trackbar_->setRange(0, lengthMs);
        trackbar_->setValue(0);
    }
    for (QWidget* w :
         {static_cast<QWidget*>(playPause_), static_cast<QWidget*>(stop_), static_cast<QWidget*>(trackbar_)})
        w->setEnabled(true);
}

void PlaybackBar::showLength(int lengthMs)
{
    if (lengthMs == trackbar_->maximum()) return;
    const QSignalBlocker block(trackbar_);
    trackbar_->setMaximum(lengthMs);
}

void PlaybackBar::showPlaying(bool playing)
{
    playPause_->setChecked(playing);
    playPause_->setIcon(playing ? pauseIcon_ : playIcon_);
    playPause_->setAccessibleName(playing ? tr("Pause") : tr("Play"));
}

void PlaybackBar::takeStyleIcons()
{
    // Made once per style: a fresh standardIcon on every state change would be a new icon engine
    // each time, and fill Qt's pixmap cache with copies of the same two pictures.
    playIcon_ = style()->standardIcon(QStyle::SP_MediaPlay);
    pauseIcon_ = style()->standardIcon(QStyle::SP_MediaPause);
    stop_->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    playPause_->setIcon(playPause_->isChecked() ? pauseIcon_ : playIcon_);
}

void PlaybackBar::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::StyleChange) takeStyleIcons();
    QWidget::changeEvent(event);
}

void PlaybackBar::showPosition(int ms) { trackbar_->showPlayPosition(ms); }

void PlaybackBar::showSeek(int ms) { trackbar_->showSeekPosition(ms); }

QSize PlaybackBar::sizeHint() const { return {161, 25}; }

void PlaybackBar::resizeEvent(QResizeEvent*)
{
    // Two square buttons at the left, the trackbar in the rest; all scale with the height.
    const int h = height();
    const int gap = qMax(1, h / 12);
    playPause_->setGeometry(0, 0, h, h);
    stop_->setGeometry(h, 0, h, h);
    const QSize icon(h * 3 / 5, h * 3 / 5);
    playPause_->setIconSize(icon);
    stop_->setIconSize(icon);
    trackbar_->setGeometry(2 * h + gap, 0, qMax(0, width() - 2 * h - gap), h);
}

bool PlaybackBar::handleSeekKey(int key)
{
    if (!trackbar_->isEnabled()) return false;
    switch (key) {
    case Qt::Key_Left: emit seekByRequested(-kKeySeekMs); return true;
    case Qt::Key_Right: emit seekByRequested(kKeySeekMs); return true;
    case Qt::Key_Home: emit seekRequested(0); return true;
    default: return false;
    }
}

void PlaybackBar::keyPressEvent(QKeyEvent* event)
{
    // Space reaches here from the trackbar (which ignores it) and from the bar itself; on a
    // focused button it presses that button.
    if (event->key() == Qt::Key_Space && playPause_->isEnabled()) {
        emit playPauseClicked();
        return;
    }
    if (handleSeekKey(event->key())) return;
    QWidget::keyPressEvent(event);
}

bool PlaybackBar::eventFilter(QObject* watched, QEvent* event)
{
    // The buttons would move focus on arrow keys and the trackbar would step on its own;
    // Left, Right and Home mean the same seek wherever the focus is.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::NoModifier && handleSeekKey(key->key())) return true;
        // Enter presses a focused button, as Space does, as on the desktop the program comes from.
        auto* button = qobject_cast<QToolButton*>(watched);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (button && enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (button->isEnabled()) button->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace mediactl
