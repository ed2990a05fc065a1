#pragma once
// The program as an MPRIS2 media player (org.mpris.MediaPlayer2 and its Player interface at
// /org/mpris/MediaPlayer2): what it reports is read from the main window's media control, and
// what a client asks goes to that control as its own buttons and trackbar go, so that the window,
// the speaker and the labels follow as they do on a click.
//
// Units on the bus are microseconds (the control counts milliseconds). Every property but
// Position announces its changes with org.freedesktop.DBus.Properties.PropertiesChanged; a jump
// of the position is the Seeked signal, changes of the others are announced once a turn of the
// event loop. Until the main window is shown (the splash stands), no file is open and nothing
// can be played or ended. Reading a property never reports and never waits; the file's URL is
// the host file that was opened, whatever becomes of its drive; a volume that goes while its
// file is open is reported once, at the next change of mode. UI thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

class Form1;
class MediaControl;

namespace desktop {

inline constexpr const char* kMprisPath = "/org/mpris/MediaPlayer2";

class MprisPlayer : public QObject {
    Q_OBJECT
public:
    // Puts the object on connection (its bus name is the caller's). raiseWindows brings the
    // program's window to the front; openAndPlay opens a host file as the desktop's file
    // argument does and plays it once it is open.
    MprisPlayer(QDBusConnection connection, std::function<void()> raiseWindows,
                std::function<void(const std::filesystem::path& hostFile)> openAndPlay, QObject* parent = nullptr);
    ~MprisPlayer() override;

    // From now on the player follows window's media control.
    void attach(Form1* window);

    // org.mpris.MediaPlayer2
    bool canQuit() const;
    void raise();
    void quit();
    static QStringList supportedMimeTypes();

    // org.mpris.MediaPlayer2.Player
    QString playbackStatus() const;
    QVariantMap metadata() const;
    qint64 positionUs() const;
    // The media control's volume, 0 to 1: a value below is 0 (as MPRIS2 asks) and above is 1.
    // Set before the main window is there (the splash stands), it is the control's once the
    // window comes.
    double volume() const;
    void setVolume(double volume);
    bool hasMedia() const;
    void play();
    void pause();
    void playPause();
    void stop();
    void seek(qint64 offsetUs);
    void setPosition(const QDBusObjectPath& track, qint64 positionUs);
    // Refuses (error 52) a URI that names no file of this computer; otherwise the file opens
    // once the call has been answered.
    void openUri(const QString& uri);

signals:
    // The position jumped (a seek by a client or by the user), in microseconds.
    void seeked(qint64 positionUs);

private:
    // The properties of both interfaces that announce changes, as last announced.
    struct Shown {
        QVariantMap root;
        QVariantMap player;
    };
    Shown current() const;
    // Announces every property that differs from what was last announced.
    void announceChanges();
    // announceChanges once this turn of the event loop has run.
    void announceSoon();
    // The control opened other media or changed its mode.
    void onMediaChange();
    // Whether name (the control's file) still names the host file that was opened.
    bool stillNamed(const std::string& name) const;
    // Runs command on the media control; nothing while none is there. What it throws goes to
    // the caller: a bus call answers with it (bus_answer.h).
    void onControl(const std::function<void(MediaControl&)>& command) const;
    // A property of the control, or nothingOpen where there is none or reading it fails:
    // reads never report and never wait.
    template <typename T>
    T read(T nothingOpen, const std::function<void(MediaControl&, T&)>& reading) const;

    QDBusConnection connection_;
    std::function<void()> raiseWindows_;
    std::function<void(const std::filesystem::path&)> openAndPlay_;
    QPointer<Form1> window_;
    std::string openName_;  // the control's file name when the track id was given
    // The host file of openName_ as it was when opened; none where its drive had gone by then.
    std::optional<std::filesystem::path> openHost_;
    bool goneTold_ = false;             // the user has heard that openHost_ is gone
    bool announceDue_ = false;          // announceChanges is queued
    double volumeBeforeControl_ = 1.0;  // set while no control is there, taken at attach
    std::uint64_t track_ = 0;           // counts the files opened; names the track id
    Shown announced_;
};

}  // namespace desktop
