#include "mediactl/mci_window.h"

#include <algorithm>

#include <QMessageBox>
#include <QTimer>

#include "automation/runtime_error.h"
#include "forms/error_boundary.h"
#include "engine/player.h"
#include "forms/error_boundary.h"
#include "hostfs/drives.h"
#include "playback_bar.h"
#include "source_preparer.h"

namespace mediactl {
namespace {

// The keys of the control's own procedures in the error boundary.
const char kFollowPlay = 0, kPlayOrPause = 0, kStopPlay = 0, kSeekTo = 0, kSeekBy = 0, kFollowOpen = 0;

}  // namespace

MciWindow::MciWindow(QWidget* parent) : MciWindow(engine::makeSystemOutput(), parent) {}

MciWindow::MciWindow(std::unique_ptr<engine::Output> output, QWidget* parent, WorkerLauncher launch)
    : forms::HostedControl(parent),
      player_(std::make_unique<engine::Player>(std::move(output))),
      bar_(new PlaybackBar(this)),
      preparer_(new SourcePreparer(
          player_->sourceContext(), std::move(launch),
          [this](const std::string& name) { raiseEvent(mci::event::Prepared, name); }, this)),
      positionTimer_(new QTimer(this))
{
    // Loaded while the program starts (the splash stands for seconds), not at the first MIDI
    // click, which would wait a good half second for a large SoundFont.
    player_->preloadSoundFont();
    setFocusProxy(bar_);
    positionTimer_->setObjectName("positionTimer");
    positionTimer_->setInterval(kPositionPollMs);
    // The control's own timer and buttons run inside the error boundary, as the host's event
    // procedures do: what fails there (a thread or memory the process could not have) is
    // reported, and nothing reaches Qt's event loop.
    connect(positionTimer_, &QTimer::timeout, this,
            [this] { forms::runEventProcedure(&kFollowPlay, [this] { followPlay(); }); });
    connect(bar_, &PlaybackBar::playPauseClicked, this,
            [this] { forms::runEventProcedure(&kPlayOrPause, [this] { playOrPause(); }); });
    connect(bar_, &PlaybackBar::stopClicked, this,
            [this] { forms::runEventProcedure(&kStopPlay, [this] { stopPlay(); }); });
    connect(bar_, &PlaybackBar::seekRequested, this,
            [this](int ms) { forms::runEventProcedure(&kSeekTo, [this, ms] { seekTo(ms); }); });
    connect(bar_, &PlaybackBar::seekByRequested, this,
            [this](int deltaMs) { forms::runEventProcedure(&kSeekBy, [this, deltaMs] { seekBy(deltaMs); }); });
    resize(sizeHint());
}

MciWindow::~MciWindow() = default;

QSize MciWindow::sizeHint() const { return bar_->sizeHint(); }

void MciWindow::resizeEvent(QResizeEvent*) { bar_->setGeometry(rect()); }

void MciWindow::openFile(const std::string& drivePath)
{
    // Both throw on failure before anything changes: the old file stays open, still playing.
    // A path on no drive is 76 naming it; a file that is not there is 53 naming it as the host
    // gave it, not as the host's file system knows it.
    try {
        if (std::optional<SourceAnswer> prepared = preparer_->take(drivePath))
            player_->open(std::move(*prepared).take());
        else
            player_->open(hostfs::hostDrives().toHostPath(drivePath));
    } catch (const automation::RuntimeError& error) {
        if (error.number() != automation::err::FileNotFound) throw;
        throw automation::RuntimeError::withDetail(error.number(), drivePath);
    }
    fileName_ = drivePath;
    lastRaisedMs_ = player_->positionMs();
    bar_->showOpen(player_->lengthMs());
    showPlayerState(true);
    // The host's displays of the position follow the new file at its start; raised once the
    // host's put has returned, so that the procedure that opened the file ends before the one
    // that follows the position begins.
    QTimer::singleShot(0, this, [this] {
        forms::runEventProcedure(&kFollowOpen, [this] {
            if (player_->state() != engine::PlayState::Closed) raisePositionChange(player_->positionMs());
        });
    });
}

void MciWindow::closeFile()
{
    player_->close();
    fileName_.clear();
    lastRaisedMs_ = 0;
    bar_->showClosed();
    showPlayerState(true);
}

void MciWindow::playOrPause()
{
    if (player_->state() == engine::PlayState::Playing) {
        player_->pause();
        showPlayerState();
        // One more tick reports where the pause's fade-out left the position.
        positionTimer_->start();
        raisePositionChange(player_->positionMs());
        return;
    }
    try {
        player_->play();
    } catch (const automation::RuntimeError& error) {
        showPlayerState();
        showPlayError(noDeviceMessage_, QString::fromStdString(error.description()), QStringLiteral("noDeviceMessage"));
        return;
    }
    // A device plays again: what the messages asked for is done.
    for (QMessageBox* shown : {noDeviceMessage_.data(), deviceLostMessage_.data()})
        if (shown) shown->close();
    showPlayerState();
}

void MciWindow::stopPlay()
{
    player_->stop();
    showPlayerState();
    raisePositionChange(player_->positionMs());
}

void MciWindow::seekTo(int ms)
{
    if (player_->state() == engine::PlayState::Closed) return;
    player_->seek(ms);
    const int reached = player_->positionMs();
    bar_->showSeek(reached);
    raisePositionChange(reached);
    raiseEvent(mci::event::Seeked, reached);
}

void MciWindow::seekBy(int deltaMs)
{
    // Summed in 64 bits and clamped to the media, so a delta past either end never wraps.
    const qint64 target = qint64(player_->positionMs()) + deltaMs;
    seekTo(int(std::clamp<qint64>(target, 0, player_->lengthMs())));
}

void MciWindow::followPlay()
{
    if (player_->pollDevice()) {
        showPlayerState();
        raisePositionChange(player_->positionMs());
        showPlayError(deviceLostMessage_,
                      tr("The sound device was disconnected. Press Play to go on with another device."),
                      QStringLiteral("deviceLostMessage"));
        return;
    }
    const bool ended = player_->pollEnd();
    const int ms = player_->positionMs();
    if (ended) {
        showPlayerState();
        raisePositionChange(ms);
        return;
    }
    if (player_->state() != engine::PlayState::Playing) {
        showPlayerState();
        if (player_->state() == engine::PlayState::Paused && ms != lastRaisedMs_) raisePositionChange(ms);
        return;
    }
    bar_->showPosition(ms);
    // The end is reported once, by pollEnd, even if the position reaches the length first.
    if (ms != lastRaisedMs_ && ms != player_->lengthMs()) raisePositionChange(ms);
}

void MciWindow::runCommand(const std::string& command)
{
    const engine::PlayState state = player_->state();
    const bool playing = state == engine::PlayState::Playing;
    if (command == mci::kPlay || command == mci::kPause) {
        if (state != engine::PlayState::Closed && playing == (command == mci::kPause)) playOrPause();
        return;
    }
    if (command == mci::kStop) {
        if (state != engine::PlayState::Closed) stopPlay();
        return;
    }
    throw automation::RuntimeError::withDetail(automation::err::InvalidPropertyValue, "no command \"" + command + "\"");
}

void MciWindow::showPlayerState(bool mediaChanged)
{
    const bool playing = player_->state() == engine::PlayState::Playing;
    bar_->showPlaying(playing);
    if (player_->state() != engine::PlayState::Closed) {
        bar_->showLength(player_->lengthMs());  // shorter once a file has ended before its stated length
        bar_->showPosition(player_->positionMs());
    }
    if (playing)
        positionTimer_->start();
    else
        positionTimer_->stop();
    raiseStatusUpdate(mediaChanged);
}

void MciWindow::showPlayError(QPointer<QMessageBox>& shown, const QString& message, const QString& objectName)
{
    if (shown && shown->isVisible()) {
        shown->setText(message);
        shown->raise();
        return;
    }
    // Not modal: the control, and the window around it, stay usable while it is shown.
    // Titled as every report of the program that hosts the control.
    auto* box = new QMessageBox(QMessageBox::Warning, QString::fromStdString(forms::reportTitle()), message,
                                QMessageBox::Ok, window());
    box->setObjectName(objectName);
    // The message may hold a device's name, which its maker or owner chose.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    shown = box;
}

}  // namespace mediactl
