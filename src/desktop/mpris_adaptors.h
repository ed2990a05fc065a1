/*
 * Declares what clients see on the bus. Qt builds each interface from the class's properties,
 * public slots and signals, so their spelling and types are what clients depend on. Getters either
 * ask the player or return a constant where the answer does not vary.
 */
#pragma once
// The two MPRIS2 interfaces as Qt D-Bus adaptors of the player object: names and D-Bus types
// as the MPRIS2 interfaces define them; every member passes on to MprisPlayer.

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

namespace desktop {

class MprisPlayer;

class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    explicit MprisRootAdaptor(MprisPlayer* player);

    bool canQuit() const;
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const;
    QString desktopEntry() const;
    // Only file, in step with OpenUri, which refuses other schemes.
    QStringList supportedUriSchemes() const { return {QStringLiteral("file")}; }
    QStringList supportedMimeTypes() const;

public slots:
    void Raise();
    void Quit();

private:
    // The player is also the QObject parent, which deletes the adaptor, so the reference holds for
    // as long as the adaptor is used.
    MprisPlayer& player_;
};

// Some getters serve several properties: canGoNext answers CanGoPrevious too, and hasMedia answers
// CanPlay, CanPause and CanSeek, so a change to one getter changes them together.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoNext)
    Q_PROPERTY(bool CanPlay READ hasMedia)
    Q_PROPERTY(bool CanPause READ hasMedia)
    Q_PROPERTY(bool CanSeek READ hasMedia)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    explicit MprisPlayerAdaptor(MprisPlayer* player);

    QString playbackStatus() const;
    // The control plays at its one rate: a client's value changes nothing (MinimumRate and
    // MaximumRate say so).
    double rate() const { return 1.0; }
    void setRate(double) {}
    double volume() const;
    void setVolume(double volume);
    QVariantMap metadata() const;
    qlonglong position() const;
    bool canGoNext() const { return false; }
    bool hasMedia() const;
    bool canControl() const { return true; }

public slots:
    // Next and Previous do nothing, in keeping with CanGoNext and CanGoPrevious, which are false.
    void Next() {}
    void Previous() {}
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong Offset);
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position);
    // Qt fills the trailing QDBusMessage from the incoming call and leaves it out of the bus
    // signature, so a client passes Uri alone.
    void OpenUri(const QString& Uri, const QDBusMessage& call);

signals:
    // Carries the new position in microseconds, not the distance moved.
    void Seeked(qlonglong Position);

private:
    MprisPlayer& player_;
};

}  // namespace desktop
