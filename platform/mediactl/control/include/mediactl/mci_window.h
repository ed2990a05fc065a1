#pragma once
// The media control Lorrowin.MCIWnd: a widget with its own playback controls and a dispatch
// interface through which the host opens a file and reads its length and position.
//
// Dispatch members (ids as the host program knows them):
//   14 file name      put: a drive-form path ("c:\home\ann\a.wav") to open, "" to close;
//                     a file prepared (40) and answered is taken at once, with the error its
//                     open gave if it gave one; any other is opened here, waiting on the file
//                     system; get: the name as it was put, "" when none is open
//   15 length         get: milliseconds (Int32)
//   20 position       get: milliseconds (Int32), equal to the length at the end; put:
//                     milliseconds to seek to, as the trackbar does (clamped to the media;
//                     nothing when no file is open)
//   21 position text  get: the position in milliseconds as decimal digits ("1500")
//   22 mode           get: Int32, as the classic MCI numbers it: 524 not open, 525 stopped,
//                     526 playing, 529 paused
//   23 command        put: "Play", "Pause" or "Stop", each as the control's own button does it
//                     (nothing when no file is open, or when already so); other text is 380
//   24 volume         get/put: a Double, the gain of every sound from 0 (silent) to 1 (as the
//                     file holds it, the value at start); a value beyond is taken as the nearer
//                     of the two, one that is not a number is 380; heard within a few
//                     milliseconds without a click, and kept for the control's life, whatever
//                     file is open or none; get: the value taken
//   40 prepare file   put: a drive-form path to open on a worker, so that putting it as the
//                     file name afterwards waits on nothing (see source_preparer.h); "" or
//                     another path abandons the one before, whose answer is dropped;
//                     get: the path being prepared or answered, "" when none
// Event PositionChange (index 12, one Int32 argument: the position in ms), raised on the UI
// thread while play moves the position (checked every kPositionPollMs), when the user seeks, when play
// stops or pauses, once when play reaches the end, when the sound device is lost while
// playing (play then pauses where it was heard and a message says so), and just after a file
// is opened (once the put has returned), which puts the position at its start: the host's
// displays of the position follow every file as it is chosen, the same one again too.
// Event Prepared (index 13, one text argument: the path) raised on the UI thread when the open
// of the path being prepared has answered, opened or failed; never for one abandoned.
// Event StatusUpdate (index 14, one Int32 argument: the mode), raised when the mode changes and
// whenever a file is opened or closed, after the control's state is complete.
// Event Seeked (index 15, one Int32 argument: the position reached in ms), raised when the
// position jumps: a seek by the user or through the position, not play moving it.
//
// Everything runs on the UI thread; opening a prepared file happens on a worker, the audio
// work inside the engine's player.

#include <cstdint>
#include <memory>
#include <string>

#include <QPointer>

#include "automation/dispatch.h"
#include "engine/output.h"
#include "forms/control_site.h"
#include "mediactl/worker_launcher.h"

class QMessageBox;
class QTimer;

namespace engine {
class Player;
}

namespace mediactl {

inline constexpr const char* kClassName = "Lorrowin.MCIWnd";

namespace dispid {
inline constexpr automation::DispId FileName = 14;
inline constexpr automation::DispId Length = 15;
inline constexpr automation::DispId Position = 20;
inline constexpr automation::DispId PositionText = 21;
inline constexpr automation::DispId Mode = 22;
inline constexpr automation::DispId Command = 23;
inline constexpr automation::DispId Volume = 24;
inline constexpr automation::DispId PrepareFileName = 40;
}  // namespace dispid

inline constexpr int kPositionChangeEvent = 12;
inline constexpr int kPreparedEvent = 13;
inline constexpr int kStatusUpdateEvent = 14;
inline constexpr int kSeekedEvent = 15;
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
    std::int32_t lastRaisedMode_ = 524;  // not open
    // The messages still shown, if any; each closes itself and is deleted then.
    QPointer<QMessageBox> noDeviceMessage_;
    QPointer<QMessageBox> deviceLostMessage_;
};

}  // namespace mediactl
