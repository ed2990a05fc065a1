/*
 * Hands property reads and method calls from the bus to the one MprisPlayer behind both adaptors.
 * Reads that need the player and the volume write go to it directly, while methods run through
 * answerCall together with the message they answer. No playback state is kept here.
 */
#include "desktop/mpris_adaptors.h"

#include "automation/runtime_error.h"
#include "desktop/bus_answer.h"
#include "desktop/mpris_player.h"

namespace desktop {

MprisRootAdaptor::MprisRootAdaptor(MprisPlayer* player) : QDBusAbstractAdaptor(player), player_(*player) {}

bool MprisRootAdaptor::canQuit() const { return player_.canQuit(); }

QString MprisRootAdaptor::identity() const { return QStringLiteral("Mellorin"); }

QString MprisRootAdaptor::desktopEntry() const { return QStringLiteral("org.brelmark.Mellorin"); }

QStringList MprisRootAdaptor::supportedMimeTypes() const { return MprisPlayer::supportedMimeTypes(); }

void MprisRootAdaptor::Raise(const QDBusMessage& call)
{
    answerCall(call, [this] { player_.raise(); });
}

void MprisRootAdaptor::Quit(const QDBusMessage& call)
{
    answerCall(call, [this] { player_.quit(); });
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisPlayer* player) : QDBusAbstractAdaptor(player), player_(*player)
{
    // Qt relays an adaptor's signals to the bus, so this connection is what lets clients hear of a
    // jump.
    connect(player, &MprisPlayer::seeked, this, &MprisPlayerAdaptor::Seeked);
}

QString MprisPlayerAdaptor::playbackStatus() const { return player_.playbackStatus(); }

QVariantMap MprisPlayerAdaptor::metadata() const { return player_.metadata(); }

double MprisPlayerAdaptor::volume() const { return player_.volume(); }

void MprisPlayerAdaptor::setVolume(double volume) { player_.setVolume(volume); }

qlonglong MprisPlayerAdaptor::position() const { return player_.positionUs(); }

bool MprisPlayerAdaptor::hasMedia() const { return player_.hasMedia(); }

void MprisPlayerAdaptor::Pause(const QDBusMessage& call)
{
    answerCall(call, [this] { player_.pause(); });
}

void MprisPlayerAdaptor::PlayPause(const QDBusMessage& call)
{
    answerCall(call, [this] { player_.playPause(); });
}

void MprisPlayerAdaptor::Stop(const QDBusMessage& call)
{
    answerCall(call, [this] { player_.stop(); });
}

void MprisPlayerAdaptor::Play(const QDBusMessage& call)
{
    answerCall(call, [this] { player_.play(); });
}

void MprisPlayerAdaptor::Seek(qlonglong Offset, const QDBusMessage& call)
{
    // Offset is relative, in microseconds: at 3000 ms, -5000000 aims at -2000 ms, which the player
    // raises to 0. A target past the end does nothing.
    answerCall(call, [&] { player_.seek(Offset); });
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position, const QDBusMessage& call)
{
    // The player ignores a TrackId other than the open track's, so a late request cannot move a
    // file opened since.
    answerCall(call, [&] { player_.setPosition(TrackId, Position); });
}

void MprisPlayerAdaptor::OpenUri(const QString& Uri, const QDBusMessage& call)
{
    answerCall(call, [&] {
        // openUri reads the URI before it queues the opening, so a bad one throws here and is
        // refused with its description. A file that fails to open later is beyond this catch.
        try {
            player_.openUri(Uri);
        } catch (const automation::RuntimeError& error) {
            refuseCall(call, error.description());
        }
    });
}

}  // namespace desktop
