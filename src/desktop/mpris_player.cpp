#include "desktop/mpris_player.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <QDBusMessage>

#include "desktop/bus_answer.h"
#include "desktop/handed_file.h"
#include "desktop/mpris_adaptors.h"
#include "automation/runtime_error.h"
#include "forms/control_site.h"
#include "forms/error_boundary.h"
#include "hostfs/drives.h"
#include "mci/contract.h"
#include "playback/media_control.h"
#include "shell/main_window.h"

namespace desktop {
namespace {

constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// The keys of the player's own procedures in the error boundary.
const char kFileGone = 0, kAnnounce = 0;

}  // namespace

MprisPlayer::MprisPlayer(QDBusConnection connection, std::function<void()> raiseWindows,
                         std::function<void(const std::filesystem::path&)> openAndPlay, QObject* parent)
    : QObject(parent),
      connection_(std::move(connection)),
      raiseWindows_(std::move(raiseWindows)),
      openAndPlay_(std::move(openAndPlay))
{
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    connection_.registerObject(QString::fromLatin1(kMprisPath), this);
    announced_ = current();
}

MprisPlayer::~MprisPlayer() { connection_.unregisterObject(QString::fromLatin1(kMprisPath)); }

void MprisPlayer::attach(Form1* window)
{
    window_ = window;
    forms::ControlSite* control = window->mediaControl();
    control->onEvent(mci::event::StatusUpdate, [this](auto) { onMediaChange(); });
    control->onEvent(mci::event::Seeked, [this](std::span<const automation::Variant> args) {
        emit seeked(qint64(automation::toInt32(args[0])) * 1000);
    });
    onControl([&](MediaControl& media) { media.setVolume(volumeBeforeControl_); });
    onMediaChange();
}

QStringList MprisPlayer::supportedMimeTypes()
{
    // The types the control plays (libsndfile's and MIDI), as the desktop entry lists them.
    return {"audio/wav",        "audio/x-wav",  "audio/vnd.wave", "audio/basic", "audio/midi",
            "audio/x-midi",     "audio/flac",   "audio/x-flac",   "audio/ogg",   "audio/x-vorbis+ogg",
            "audio/x-opus+ogg", "audio/x-aiff", "audio/mpeg"};
}

bool MprisPlayer::canQuit() const { return window_ && window_->mediaControl(); }

void MprisPlayer::raise() { raiseWindows_(); }

void MprisPlayer::quit()
{
    if (window_) window_->exitFromDesktop();
}

void MprisPlayer::onControl(const std::function<void(MediaControl&)>& command) const
{
    forms::ControlSite* control = window_ ? window_->mediaControl() : nullptr;
    if (!control) return;
    MediaControl media(*control);
    command(media);
}

template <typename T>
T MprisPlayer::read(T nothingOpen, const std::function<void(MediaControl&, T&)>& reading) const
{
    return readForBus<T>(nothingOpen, [&] {
        T value = nothingOpen;
        onControl([&](MediaControl& media) { reading(media, value); });
        return value;
    });
}

QString MprisPlayer::playbackStatus() const
{
    return read<QString>(QStringLiteral("Stopped"), [](MediaControl& media, QString& status) {
        switch (media.mode()) {
        case mci::Mode::Playing: status = QStringLiteral("Playing"); break;
        case mci::Mode::Paused: status = QStringLiteral("Paused"); break;
        default: break;
        }
    });
}

bool MprisPlayer::hasMedia() const
{
    return read<bool>(false, [](MediaControl& media, bool& open) { open = media.mode() != mci::Mode::NotOpen; });
}

QVariantMap MprisPlayer::metadata() const
{
    return read<QVariantMap>({}, [this](MediaControl& media, QVariantMap& data) {
        if (media.mode() == mci::Mode::NotOpen) return;
        data[QStringLiteral("mpris:trackid")] =
            QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/brelmark/Mellorin/track/%1").arg(track_)));
        data[QStringLiteral("mpris:length")] = qint64(media.length()) * 1000;
        // The file that was opened, whatever has become of its drive since.
        if (!openHost_) return;
        data[QStringLiteral("xesam:url")] = fileUri(*openHost_);
        data[QStringLiteral("xesam:title")] = QString::fromLocal8Bit(openHost_->filename().native());
    });
}

qint64 MprisPlayer::positionUs() const
{
    return read<qint64>(0, [](MediaControl& media, qint64& us) { us = qint64(media.position()) * 1000; });
}

double MprisPlayer::volume() const
{
    return read<double>(volumeBeforeControl_, [](MediaControl& media, double& volume) { volume = media.volume(); });
}

void MprisPlayer::setVolume(double volume)
{
    try {
        if (window_ && window_->mediaControl()) {
            onControl([&](MediaControl& media) { media.setVolume(volume); });
        } else {
            // Taken as the control takes it, which it becomes at attach.
            if (std::isnan(volume))
                throw automation::RuntimeError::withDetail(automation::err::InvalidPropertyValue,
                                                           "the volume is not a number");
            volumeBeforeControl_ = std::clamp(volume, 0.0, 1.0);
        }
    } catch (...) {
        // Reported once the write has been answered, as a call's error is.
        QMetaObject::invokeMethod(
            this,
            [this, error = forms::errorOf(std::current_exception())] {
                forms::runEventProcedure(this, [&] { throw error; });
            },
            Qt::QueuedConnection);
    }
    announceChanges();
}

void MprisPlayer::play()
{
    onControl([](MediaControl& media) { media.play(); });
}

void MprisPlayer::pause()
{
    onControl([](MediaControl& media) { media.pause(); });
}

void MprisPlayer::playPause()
{
    onControl([](MediaControl& media) {
        if (media.mode() == mci::Mode::Playing)
            media.pause();
        else
            media.play();
    });
}

void MprisPlayer::stop()
{
    onControl([](MediaControl& media) { media.stop(); });
}

void MprisPlayer::seek(qint64 offsetUs)
{
    onControl([&](MediaControl& media) {
        if (media.mode() == mci::Mode::NotOpen) return;
        const qint64 target = qint64(media.position()) + offsetUs / 1000;
        // Past the end is the next track, and there is none.
        if (target > media.length()) return;
        media.seek(std::int32_t(std::max<qint64>(target, 0)));
    });
}

void MprisPlayer::setPosition(const QDBusObjectPath& track, qint64 positionUs)
{
    // hasMedia comes first because without a file the metadata holds no track id to compare with.
    if (!hasMedia() || track != metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>()) return;
    onControl([&](MediaControl& media) {
        // Checked in microseconds, before the division: -500 us is refused here, where dividing
        // first would make it 0 and rewind.
        if (positionUs < 0 || positionUs > qint64(media.length()) * 1000) return;
        media.seek(std::int32_t(positionUs / 1000));
    });
}

void MprisPlayer::openUri(const QString& uri)
{
    // The file opens when the control has answered; then it plays, as the interface asks. One
    // that fails to open plays nothing, and what was open stays as it was.
    QMetaObject::invokeMethod(
        this, [this, file = handedUri(uri.toStdString())] { openAndPlay_(file); }, Qt::QueuedConnection);
}

MprisPlayer::Shown MprisPlayer::current() const
{
    Shown shown;
    shown.root[QStringLiteral("CanQuit")] = canQuit();
    const bool media = hasMedia();
    shown.player[QStringLiteral("PlaybackStatus")] = playbackStatus();
    shown.player[QStringLiteral("Volume")] = volume();
    shown.player[QStringLiteral("Metadata")] = metadata();
    for (const char* name : {"CanPlay", "CanPause", "CanSeek"}) shown.player[QString::fromLatin1(name)] = media;
    return shown;
}

void MprisPlayer::onMediaChange()
{
    // Another file is another track; a change of mode keeps the track.
    const std::string name =
        read<std::string>({}, [](MediaControl& media, std::string& file) { file = media.fileName(); });
    if (name != openName_) {
        ++track_;
        openName_ = name;
        goneTold_ = false;
        // Kept from the open, as the drive table maps the name now: a drive that goes, or that
        // another volume takes, changes nothing of what was opened.
        openHost_.reset();
        if (!name.empty()) {
            try {
                openHost_ = hostfs::hostDrives().toHostPath(name);
            } catch (const automation::RuntimeError&) {
                // Gone already: the track has no URL.
            }
        }
    } else if (openHost_ && !goneTold_ && !stillNamed(name)) {
        // The volume went while its file was open: said once, after what changed the mode.
        goneTold_ = true;
        const automation::RuntimeError gone = automation::RuntimeError::withDetail(automation::err::PathNotFound, name);
        QMetaObject::invokeMethod(
            this, [gone] { forms::runEventProcedure(&kFileGone, [&] { throw gone; }); }, Qt::QueuedConnection);
    }
    announceSoon();
}

bool MprisPlayer::stillNamed(const std::string& name) const
{
    try {
        return hostfs::hostDrives().toHostPath(name) == *openHost_;
    } catch (const automation::RuntimeError&) {
        return false;
    }
}

void MprisPlayer::announceSoon()
{
    // Once for every change that comes in one turn of the event loop: a flood of calls that
    // each change the mode announces what they came to.
    if (announceDue_) return;
    announceDue_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            announceDue_ = false;
            forms::runEventProcedure(&kAnnounce, [this] { announceChanges(); });
        },
        Qt::QueuedConnection);
}

void MprisPlayer::announceChanges()
{
    const Shown now = current();
    const auto announce = [&](const char* interface, const QVariantMap& before, const QVariantMap& after) {
        QVariantMap changed;
        for (auto it = after.begin(); it != after.end(); ++it)
            if (before.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
        if (changed.isEmpty()) return;
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kMprisPath),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        signal << QString::fromLatin1(interface) << changed << QStringList();
        connection_.send(signal);
    };
    announce(kRootInterface, announced_.root, now.root);
    announce(kPlayerInterface, announced_.player, now.player);
    announced_ = now;
}

}  // namespace desktop
