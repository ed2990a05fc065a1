#pragma once
// The media control's widget: its own playback controls, and the dispatch interface of
// mci/contract.h, through which the host opens a file and reads its length and position.
//
// Everything runs on the UI thread; opening a prepared file happens on a worker (see
// source_preparer.h), the audio work inside the engine's player.

#include <cstdint>
#include <memory>
#include <string>

#include <QPointer>

#include "automation/dispatch.h"
#include "engine/output.h"
#include "forms/control_site.h"
#include "mci/contract.h"
#include "mediactl/worker_launcher.h"

class QMessageBox;
class QTimer;

namespace engine {
class Player;
}

namespace mediactl {

// Four times a second: as often as a reader takes in a changing time, and as often as the
// host's displays follow it. Each raise repaints the trackbar, the host's time label and its
// speaker, and tells a screen reader of each; at 20 a second that was most of the program's CPU
// while playing.
inline constexpr int kPositionPollMs = 250;

class PlaybackBar;
class SourcePreparer;

class MciWindow : public forms::HostedControl {
    Q_OBJECT
public:
    // Plays through the machine's sound device.
    explicit MciWindow(QWidget* parent = nullptr);
    // Plays through output (a test's manual output, for one); opens prepared files on the
    // threads launch gives.
    MciWindow(std::unique_ptr<engine::Output> output, QWidget* parent = nullptr,
              WorkerLauncher launch = detachedThreads());
    ~MciWindow() override;

    automation::Variant get(automation::DispId id) override;
    void put(automation::DispId id, const automation::Variant& value) override;
    void advise(automation::EventSink* sink) override;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void openFile(const std::string& drivePath);
    void closeFile();

    // The user's intents, from the playback bar.
    void playOrPause();
    void stopPlay();
    void seekTo(int ms);
    void seekBy(int deltaMs);
    // A command put by the host, through the same intents.
    void runCommand(const std::string& command);
    std::int32_t mode() const;

    // The position timer's tick: follows play and notices its end.
    void followPlay();
    // Makes the view and the timer agree with the player's state, and tells the host of a new
    // mode, or of new media in any mode.
    void showPlayerState(bool mediaChanged = false);
    // message: the player's own, e.g. "No sound device could be opened: ...". shown keeps the
    // box of its kind: one still shown is updated rather than joined by another. objectName
    // names the box for whoever looks for it among the window's children.
    void showPlayError(QPointer<QMessageBox>& shown, const QString& message, const QString& objectName);
    void raisePositionChange(int ms);
    // Raises StatusUpdate when the mode differs from the one last raised, or always.
    void raiseStatusUpdate(bool always);
    void raiseEvent(int index, const automation::Variant& argument);

    std::unique_ptr<engine::Player> player_;
    PlaybackBar* bar_;
    SourcePreparer* preparer_;
    QTimer* positionTimer_;
    automation::EventSink* sink_ = nullptr;
    std::string fileName_;  // as the host put it
    int lastRaisedMs_ = 0;
    std::int32_t lastRaisedMode_ = std::int32_t(mci::Mode::NotOpen);
    // The messages still shown, if any; each closes itself and is deleted then.
    QPointer<QMessageBox> noDeviceMessage_;
    QPointer<QMessageBox> deviceLostMessage_;
};

}  // namespace mediactl
