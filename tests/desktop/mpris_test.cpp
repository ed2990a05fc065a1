// The program on a session bus of its own: the MPRIS2 player as a client sees it (the D-Bus
// signatures, the signals, the commands and how the main window follows them), with the real
// media control playing through SDL's dummy driver. The client is a second bus connection, and
// its calls are asynchronous so that the window's thread serves them.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QXmlStreamReader>

#include <sndfile.h>

#include "automation/variant.h"
#include "desktop/desktop.h"
#include "desktop/handed_file.h"
#include "forms/control_site.h"
#include "forms/lists.h"
#include "hostfs/drives.h"
#include "mediactl/mci_window.h"
#include "real_control.h"
#include "recording_reporter.h"
#include "shell/main_window.h"
#include "sound_files.h"

namespace {

const QString kService = QStringLiteral("org.mpris.MediaPlayer2.mellorin");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// What the client hears from the player.
class Listener : public QObject {
    Q_OBJECT
public:
    // Filled in order of arrival by the two slots and never emptied by them; a test clears it when
    // it wants to hear only what follows.
    std::vector<QVariantMap> changed;  // PropertiesChanged of the Player interface
    // Changes of every interface other than the player's land here, so they can't be mistaken for
    // news of the player.
    std::vector<QVariantMap> rootChanged;
    std::vector<qlonglong> seeked;

public slots:
    void onPropertiesChanged(const QDBusMessage& message)
    {
        // The signal's arguments are the interface name, the changed values and the names of
        // invalidated properties. qdbus_cast is needed because the map can arrive as a
        // QDBusArgument that is still packed.
        const QVariantList args = message.arguments();
        const QVariantMap values = qdbus_cast<QVariantMap>(args.at(1));
        (args.at(0).toString() == kPlayer ? changed : rootChanged).push_back(values);
    }
    void onSeeked(qlonglong position) { seeked.push_back(position); }
};

class MprisTest : public testing::Test, WithRealControl {
protected:
    MprisTest()
    {
        std::filesystem::create_directories(dir / "music");
        tone = dir / "music" / "tone.wav";
        other = dir / "music" / "other.au";
        testsupport::writeSound(tone, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
                                testsupport::sine(44100 * 3 / 2, 2, 44100, 440));
        testsupport::writeSound(other, {SF_FORMAT_AU | SF_FORMAT_PCM_16, 8000, 1},
                                testsupport::sine(8000 / 2, 1, 8000, 330));

        EXPECT_FALSE(desktop.handOver({})) << "no other instance runs on this bus";
        window.show();
        desktop.attach(&window);

        for (const auto& [interface, member, slot] :
             {std::tuple{kProperties, "PropertiesChanged", SLOT(onPropertiesChanged(QDBusMessage))},
              std::tuple{kPlayer, "Seeked", SLOT(onSeeked(qlonglong))}})
            EXPECT_TRUE(client.connect(kService, kPath, interface, QString::fromLatin1(member), &listener, slot));
    }
    ~MprisTest() override { QDBusConnection::disconnectFromBus(client.name()); }

    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, interface, method);
        message.setArguments(args);
        QDBusPendingCall pending = client.asyncCall(message);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 5000)) << method.toStdString();
        EXPECT_FALSE(pending.isError()) << method.toStdString() << ": " << pending.error().message().toStdString();
        return pending.reply();
    }
    // The error a call is answered with, "" for none.
    QString callError(const QString& service, const QString& path, const QString& interface, const QString& method,
                      const QVariantList& args)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(args);
        QDBusPendingCall pending = client.asyncCall(message);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 5000)) << method.toStdString();
        return pending.isError() ? pending.error().message() : QString();
    }
    QVariant property(const QString& interface, const QString& name)
    {
        const QDBusMessage reply = call(kProperties, QStringLiteral("Get"), {interface, name});
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    // Lets the bus carry what was sent; a signal that is due has come by then.
    void settle()
    {
        call(kProperties, QStringLiteral("Get"), {kRoot, QStringLiteral("Identity")});
        QTest::qWait(50);
    }
    QString label(const char* name) { return window.findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    // Opens file as the desktop does, and lets the control's answer reach the window.
    void open(const std::filesystem::path& file)
    {
        window.openFromDesktop(file);
        const QString shown = QString::fromStdString(hostfs::hostDrives().toDrivePath(file));
        EXPECT_TRUE(QTest::qWaitFor([&] { return label("lblfile") == shown; }, 5000)) << file;
    }
    QToolButton* playButton() { return window.findChild<QToolButton*>(QStringLiteral("playPause")); }
    QString trackId()
    {
        const QVariantMap metadata = qdbus_cast<QVariantMap>(property(kPlayer, QStringLiteral("Metadata")));
        return metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
    }

    // Members go in reverse order: the listener and the client first, then desktop before the
    // window it was attached to, and the folder last, after the window that may hold its files
    // open.
    testsupport::TempDir dir;
    std::filesystem::path tone, other;
    RecordingReporter reporter;
    Form1 window;
    desktop::Desktop desktop;
    // A connection apart from the shared sessionBus(), so calls and signals travel over the bus as
    // they would between two programs.
    QDBusConnection client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
    Listener listener;
};

// The members a client relies on, with their D-Bus types, as introspection gives them.
TEST_F(MprisTest, InterfacesHaveTheSignaturesOfMpris2)
{
    const QString xml = call(QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"))
                            .arguments()
                            .value(0)
                            .toString();
    // interface, kind and name → the types (properties: type and access; methods and signals:
    // their arguments' types in order).
    std::map<std::string, std::string> found;
    QXmlStreamReader reader(xml);
    QString interface, member;
    while (!reader.atEnd()) {
        if (!reader.readNextStartElement()) continue;
        const auto attr = [&](const char* name) { return reader.attributes().value(QLatin1String(name)).toString(); };
        const QString kind = reader.name().toString();
        if (kind == QStringLiteral("interface")) interface = attr("name");
        if (kind == QStringLiteral("property"))
            found[(interface + " property " + attr("name")).toStdString()] =
                (attr("type") + " " + attr("access")).toStdString();
        if (kind == QStringLiteral("method") || kind == QStringLiteral("signal")) {
            member = interface + " " + kind + " " + attr("name");
            found[member.toStdString()];
        }
        if (kind == QStringLiteral("arg")) found[member.toStdString()] += attr("type").toStdString();
    }
    const std::map<std::string, std::string> expected = {
        {"org.mpris.MediaPlayer2 property CanQuit", "b read"},
        {"org.mpris.MediaPlayer2 property CanRaise", "b read"},
        {"org.mpris.MediaPlayer2 property HasTrackList", "b read"},
        {"org.mpris.MediaPlayer2 property Identity", "s read"},
        {"org.mpris.MediaPlayer2 property DesktopEntry", "s read"},
        {"org.mpris.MediaPlayer2 property SupportedUriSchemes", "as read"},
        {"org.mpris.MediaPlayer2 property SupportedMimeTypes", "as read"},
        {"org.mpris.MediaPlayer2 method Raise", ""},
        {"org.mpris.MediaPlayer2 method Quit", ""},
        {"org.mpris.MediaPlayer2.Player property PlaybackStatus", "s read"},
        {"org.mpris.MediaPlayer2.Player property Rate", "d readwrite"},
        {"org.mpris.MediaPlayer2.Player property MinimumRate", "d read"},
        {"org.mpris.MediaPlayer2.Player property MaximumRate", "d read"},
        {"org.mpris.MediaPlayer2.Player property Volume", "d readwrite"},
        {"org.mpris.MediaPlayer2.Player property Metadata", "a{sv} read"},
        {"org.mpris.MediaPlayer2.Player property Position", "x read"},
        {"org.mpris.MediaPlayer2.Player property CanGoNext", "b read"},
        {"org.mpris.MediaPlayer2.Player property CanGoPrevious", "b read"},
        {"org.mpris.MediaPlayer2.Player property CanPlay", "b read"},
        {"org.mpris.MediaPlayer2.Player property CanPause", "b read"},
        {"org.mpris.MediaPlayer2.Player property CanSeek", "b read"},
        {"org.mpris.MediaPlayer2.Player property CanControl", "b read"},
        {"org.mpris.MediaPlayer2.Player method Next", ""},
        {"org.mpris.MediaPlayer2.Player method Previous", ""},
        {"org.mpris.MediaPlayer2.Player method Pause", ""},
        {"org.mpris.MediaPlayer2.Player method PlayPause", ""},
        {"org.mpris.MediaPlayer2.Player method Stop", ""},
        {"org.mpris.MediaPlayer2.Player method Play", ""},
        {"org.mpris.MediaPlayer2.Player method Seek", "x"},
        {"org.mpris.MediaPlayer2.Player method SetPosition", "ox"},
        {"org.mpris.MediaPlayer2.Player method OpenUri", "s"},
        {"org.mpris.MediaPlayer2.Player signal Seeked", "x"},
    };
    for (const auto& [name, types] : expected) {
        const auto it = found.find(name);
        ASSERT_NE(it, found.end()) << name;
        EXPECT_EQ(it->second, types) << name;
    }
    EXPECT_EQ(property(kRoot, QStringLiteral("Identity")).toString(), QStringLiteral("Mellorin"));
    EXPECT_EQ(property(kRoot, QStringLiteral("DesktopEntry")).toString(), QStringLiteral("org.brelmark.Mellorin"));
    EXPECT_EQ(property(kRoot, QStringLiteral("SupportedUriSchemes")).toStringList(), QStringList{"file"});
}

// The metadata's values carry the types the interface names: an object path, 64-bit microseconds.
TEST_F(MprisTest, MetadataOfTheOpenFile)
{
    // With no file open the metadata is an empty map and playing is not offered.
    EXPECT_TRUE(qdbus_cast<QVariantMap>(property(kPlayer, QStringLiteral("Metadata"))).isEmpty());
    EXPECT_FALSE(property(kPlayer, QStringLiteral("CanPlay")).toBool());
    open(tone);

    // The a{sv} map is walked by hand in wire order. Each begin needs its matching end, and the
    // key must be read before the value, or the argument's cursor is left in the wrong place.
    const QDBusArgument raw = property(kPlayer, QStringLiteral("Metadata")).value<QDBusArgument>();
    std::map<QString, QVariant> values;
    raw.beginMap();
    while (!raw.atEnd()) {
        QString key;
        QDBusVariant value;
        raw.beginMapEntry();
        raw >> key >> value;
        raw.endMapEntry();
        values[key] = value.variant();
    }
    raw.endMap();
    // A missing key gives an invalid QVariant here, whose type matches neither of these, so
    // absence fails as well.
    EXPECT_EQ(values[QStringLiteral("mpris:trackid")].metaType(), QMetaType::fromType<QDBusObjectPath>());
    EXPECT_EQ(values[QStringLiteral("mpris:length")].metaType(), QMetaType::fromType<qlonglong>());
    EXPECT_EQ(values[QStringLiteral("mpris:length")].toLongLong(), 1'500'000);
    EXPECT_EQ(values[QStringLiteral("xesam:url")].toString(),
              QUrl::fromLocalFile(QString::fromStdString(tone.string())).toString());
    EXPECT_EQ(values[QStringLiteral("xesam:title")].toString(), QStringLiteral("tone.wav"));
    EXPECT_TRUE(property(kPlayer, QStringLiteral("CanPlay")).toBool());
    EXPECT_EQ(property(kPlayer, QStringLiteral("Position")).toLongLong(), 0);
}

// Play and pause from the client go the way of the control's button: the button, the labels and
// the speaker follow, and the client hears PlaybackStatus change, as it does when the user clicks.
TEST_F(MprisTest, PlayAndPauseAnnounceTheirStatusWhoeverAsks)
{
    open(tone);
    settle();
    // Cleared only after settle, or the announcements that come from opening the file would be
    // counted below.
    listener.changed.clear();

    call(kPlayer, QStringLiteral("Play"));
    EXPECT_EQ(playButton()->accessibleName(), QStringLiteral("Pause"));
    // The time moving off zero shows that sound is really being played, not just that the status
    // changed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return label("lbltime") != QStringLiteral("0"); }, 3000));
    call(kPlayer, QStringLiteral("Pause"));
    EXPECT_EQ(playButton()->accessibleName(), QStringLiteral("Play"));
    QTest::mouseClick(playButton(), Qt::LeftButton);
    settle();

    std::vector<QString> statuses;
    // A change may carry other properties alone, so only those naming PlaybackStatus are
    // collected.
    for (const QVariantMap& change : listener.changed)
        if (change.contains(QStringLiteral("PlaybackStatus")))
            statuses.push_back(change.value(QStringLiteral("PlaybackStatus")).toString());
    // The whole list is compared, so a repeated announcement fails as much as a lost one. The last
    // "Playing" comes from the mouse click.
    EXPECT_EQ(statuses, (std::vector<QString>{"Playing", "Paused", "Playing"}));
    for (const QVariantMap& change : listener.changed)
        EXPECT_FALSE(change.contains(QStringLiteral("Position"))) << "Position announces no change";
    EXPECT_EQ(property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));

    // Stop differs from Pause in that it also goes back to the start.
    call(kPlayer, QStringLiteral("Stop"));
    EXPECT_EQ(label("lbltime"), QStringLiteral("0"));
    EXPECT_EQ(property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    EXPECT_TRUE(reporter.reports.empty());
}

// SetPosition and Seek move the control as its trackbar does; Seeked tells the jump in
// microseconds. A SetPosition for a track no longer open, or outside the media, does nothing.
TEST_F(MprisTest, SeeksAreHeardInMicrosecondsAndStaleOnesDoNothing)
{
    open(tone);
    const QString first = trackId();
    // The arguments must have exactly the types of the signature "ox". A plain int would be sent
    // as a 32-bit "i" and would not fit it.
    call(kPlayer, QStringLiteral("SetPosition"),
         {QVariant::fromValue(QDBusObjectPath(first)), QVariant::fromValue(qlonglong(1'000'000))});
    EXPECT_EQ(label("lbltime"), QStringLiteral("1"));
    // Seek is relative: 1'000'000 - 250'000 = 750'000 µs, shown in the window as 0.75 seconds.
    call(kPlayer, QStringLiteral("Seek"), {QVariant::fromValue(qlonglong(-250'000))});
    EXPECT_EQ(label("lbltime"), QStringLiteral("0.75"));
    settle();
    // Seeked carries the new absolute position, for the relative Seek too.
    EXPECT_EQ(listener.seeked, (std::vector<qlonglong>{1'000'000, 750'000}));
    EXPECT_EQ(property(kPlayer, QStringLiteral("Position")).toLongLong(), 750'000);

    // Past the end, or for the file before.
    call(kPlayer, QStringLiteral("SetPosition"),
         {QVariant::fromValue(QDBusObjectPath(first)), QVariant::fromValue(qlonglong(1'500'001))});
    open(other);
    // The id has to change with the file, since it is all that tells a late SetPosition from a
    // current one.
    EXPECT_NE(trackId(), first);
    call(kPlayer, QStringLiteral("SetPosition"),
         {QVariant::fromValue(QDBusObjectPath(first)), QVariant::fromValue(qlonglong(250'000))});
    settle();
    // Still the two from before. 1'500'001 lies one microsecond past the end of tone.wav, while
    // 250'000 would fit within other.au but names the earlier track.
    EXPECT_EQ(listener.seeked.size(), 2u);
    EXPECT_EQ(property(kPlayer, QStringLiteral("Position")).toLongLong(), 0);
    EXPECT_EQ(label("lbltime"), QStringLiteral("0")) << "the window follows the file opened, at its start";
}

// OpenUri opens the file as the file argument does, and plays it once it is open.
TEST_F(MprisTest, OpenUriOpensAndPlays)
{
    // Another file is open first, so the waits below can only be met by what OpenUri does.
    open(other);
    call(kPlayer, QStringLiteral("OpenUri"), {QUrl::fromLocalFile(QString::fromStdString(tone.string())).toString()});
    const QString shown = QString::fromStdString(hostfs::hostDrives().toDrivePath(tone));
    EXPECT_TRUE(QTest::qWaitFor([&] { return label("lblfile") == shown; }, 5000));
    // Playing starts after the file is open, so the button gets a wait of its own.
    EXPECT_TRUE(QTest::qWaitFor([&] { return playButton()->accessibleName() == QStringLiteral("Pause"); }, 5000));
    EXPECT_EQ(label("lbltottime"), QStringLiteral("1.5"));
    EXPECT_EQ(property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
    EXPECT_TRUE(reporter.reports.empty());
}

// What names no file of this computer is refused with an error the sender hears, by OpenUri and
// by a second launch's Open alike; the program goes on with what it had, and shows nothing.
TEST_F(MprisTest, UrisThatNameNoLocalFileAreRefusedToTheSender)
{
    open(other);
    const QString shown = label("lblfile");
    const QString huge = QStringLiteral("file:///") + QString(1 << 20, QLatin1Char('a')) + QStringLiteral(".wav");
    for (const QString& uri : {QStringLiteral("file://"), QStringLiteral("file:"), QString(),
                               QStringLiteral("file://tmp") + QString::fromStdString(tone.string()),
                               QStringLiteral("https://example.org/a.wav"), huge}) {
        SCOPED_TRACE(uri.left(40).toStdString());
        const QString refused = callError(kService, kPath, kPlayer, QStringLiteral("OpenUri"), {uri});
        EXPECT_TRUE(refused.startsWith(QStringLiteral("Bad file name or number"))) << refused.toStdString();
        EXPECT_LT(refused.size(), 400) << "the error shows only the start and end of the URI";
        const QString byOpen = callError(
            QStringLiteral("org.brelmark.Mellorin"), QStringLiteral("/org/brelmark/Mellorin"),
            QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"), {QStringList{uri}, QVariantMap()});
        EXPECT_EQ(byOpen, refused);
    }
    settle();
    EXPECT_EQ(label("lblfile"), shown);
    EXPECT_TRUE(reporter.reports.empty()) << reporter.reports.front().description();
}

// The URI names its file by the bytes of its name: one that is no UTF-8 opens itself, not the
// look-alike whose name holds replacement characters; localhost is this computer.
TEST_F(MprisTest, OpenUriOpensTheFileItsBytesName)
{
    const std::filesystem::path real = dir / "music" / "bad\xFF\xFEutf.wav";
    const std::filesystem::path lookAlike = dir / "music" / "bad\xEF\xBF\xBD\xEF\xBF\xBDutf.wav";
    testsupport::writeSound(real, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1}, testsupport::sine(16000, 1, 8000, 440));
    testsupport::writeSound(lookAlike, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1},
                            testsupport::sine(40000, 1, 8000, 440));
    const QString encoded = QString::fromLatin1(QByteArray::fromStdString(real.string()).toPercentEncoding("/"));
    for (const QString& uri : {QStringLiteral("file://") + encoded, QStringLiteral("file://localhost") + encoded}) {
        SCOPED_TRACE(uri.toStdString());
        open(other);
        call(kPlayer, QStringLiteral("OpenUri"), {uri});
        EXPECT_TRUE(QTest::qWaitFor([&] { return label("lbltottime") != QStringLiteral("0.5"); }, 5000));
        EXPECT_EQ(label("lbltottime"), QStringLiteral("2")) << "the look-alike opened";
        EXPECT_EQ(window.findChild<forms::FileListBox*>(QStringLiteral("Filelist"))->fileName(),
                  real.filename().string());
    }
    EXPECT_TRUE(reporter.reports.empty()) << reporter.reports.front().description();
}

// An OpenUri whose file fails to open asks nothing more: a later click on that file, readable
// by then, opens it and plays nothing.
TEST_F(MprisTest, AFailedOpenUriLeavesNoPlayBehind)
{
    const std::filesystem::path file = dir / "music" / "late.wav";
    testsupport::writeText(file, "no sound in here yet");
    open(tone);
    call(kPlayer, QStringLiteral("OpenUri"), {QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return reporter.reports.size() == 1; }, 5000));
    testsupport::writeSound(file, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1}, testsupport::sine(8000, 1, 8000, 440));

    auto* files = window.findChild<forms::FileListBox*>(QStringLiteral("Filelist"));
    const auto rows = files->findItems(QStringLiteral("late.wav"), Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualItemRect(rows[0]).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return label("lbltottime") == QStringLiteral("1"); }, 5000));
    settle();
    EXPECT_EQ(property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
}

// Volume is the media control's gain: a client's value reads back as set, is announced, and
// holds when another file opens; below 0 it is 0, above 1 it is 1.
TEST_F(MprisTest, VolumeSetByAClientIsTheControlsAndIsAnnounced)
{
    const auto setVolume = [&](double volume) {
        call(kProperties, QStringLiteral("Set"),
             {kPlayer, QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(volume))});
    };
    const auto controlVolume = [&] { return automation::toDouble(window.mediaControl()->get(mci::dispid::Volume)); };
    EXPECT_EQ(property(kPlayer, QStringLiteral("Volume")).toDouble(), 1.0);
    open(tone);
    settle();
    listener.changed.clear();

    setVolume(0.5);
    EXPECT_EQ(property(kPlayer, QStringLiteral("Volume")).toDouble(), 0.5);
    EXPECT_EQ(controlVolume(), 0.5);
    settle();
    std::vector<double> announced;
    for (const QVariantMap& change : listener.changed)
        if (change.contains(QStringLiteral("Volume")))
            announced.push_back(change.value(QStringLiteral("Volume")).toDouble());
    EXPECT_EQ(announced, std::vector<double>{0.5});

    open(other);
    EXPECT_EQ(property(kPlayer, QStringLiteral("Volume")).toDouble(), 0.5) << "the volume went with the file";
    setVolume(-0.25);
    EXPECT_EQ(property(kPlayer, QStringLiteral("Volume")).toDouble(), 0.0);
    setVolume(1.5);
    EXPECT_EQ(controlVolume(), 1.0);
    EXPECT_TRUE(reporter.reports.empty());
}

// A client's flood of commands, 10,000 sent without waiting for their answers, holds the window
// no longer than it takes to run them: no command waits on the decode thread (each waited up to
// 8 ms, half a minute in all). Each is answered, the last seek is where the player stands, and
// the window answers the read that follows. The bound is ten times what the flood takes here
// and a third of what it took while each command waited.
TEST_F(MprisTest, AFloodOfCommandsIsAnsweredAndTheLastOneHolds)
{
    constexpr int kCalls = 10000;
    open(tone);
    const QVariant track = QVariant::fromValue(QDBusObjectPath(trackId()));
    struct Flood {
        const char* what;
        std::function<std::pair<QString, QVariantList>(int)> call;  // the i-th of kCalls
        const char* status;
        qlonglong positionUs;
        bool fromThePause = false;  // positionUs is counted from where the pause left the position
    };
    const qlonglong last = kCalls - 1;  // the last SetPosition's, in hundreds of microseconds
    for (const Flood& f :
         {// A thousand steps of 1 ms forward, then steps forward and back.
          Flood{
              "Seek",
              [](int i) {
                  return std::pair{QStringLiteral("Seek"), QVariantList{qlonglong(i >= 1000 && i % 2 ? -1000 : 1000)}};
              },
              "Paused", 1'000'000, true},
          Flood{"SetPosition",
                [&](int i) {
                    return std::pair{QStringLiteral("SetPosition"), QVariantList{track, qlonglong(i * 100)}};
                },
                "Paused", last * 100},
          Flood{"Play and Stop",
                [](int i) {
                    return std::pair{i % 2 ? QStringLiteral("Stop") : QStringLiteral("Play"), QVariantList{}};
                },
                "Stopped", 0}}) {
        SCOPED_TRACE(f.what);
        // Paused at the start, so that the position stands where the last command put it.
        call(kPlayer, QStringLiteral("SetPosition"), {track, qlonglong(0)});
        call(kPlayer, QStringLiteral("Play"));
        call(kPlayer, QStringLiteral("Pause"));
        // The pause's fade-out plays on for a few milliseconds: the position stands after it.
        qlonglong paused = -1;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const qlonglong before = paused;
                paused = property(kPlayer, QStringLiteral("Position")).toLongLong();
                QTest::qWait(20);
                return paused == before;
            },
            3000));
        std::vector<QDBusPendingCall> answers;
        answers.reserve(kCalls);
        for (int i = 0; i < kCalls; ++i) {
            const auto [method, args] = f.call(i);
            QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kPlayer, method);
            message.setArguments(args);
            answers.push_back(client.asyncCall(message, 60000));
        }
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return std::all_of(answers.begin(), answers.end(),
                                   [](const QDBusPendingCall& a) { return a.isFinished(); });
            },
            10000));
        EXPECT_TRUE(
            std::none_of(answers.begin(), answers.end(), [](const QDBusPendingCall& a) { return a.isError(); }));
        EXPECT_EQ(property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QString::fromLatin1(f.status));
        EXPECT_EQ(property(kPlayer, QStringLiteral("Position")).toLongLong() / 1000,
                  (f.positionUs + (f.fromThePause ? paused : 0)) / 1000);
    }
    EXPECT_TRUE(reporter.reports.empty()) << reporter.reports.front().description();
}

// What is handed over but is no file (a pipe, a folder, a socket, a device) exists: it is
// reported as the click on it is, 75 naming what it is, never as a file not found.
TEST_F(MprisTest, AHandedOverPathThatIsNoFileIsReportedForWhatItIs)
{
    const std::filesystem::path fifo = dir / "music" / "pipe.wav", folder = dir / "music" / "folder.wav",
                                socketFile = dir / "music" / "socket.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::filesystem::create_directories(folder);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketFile.native().size(), sizeof(address.sun_path));
    std::strcpy(address.sun_path, socketFile.c_str());
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    open(tone);
    struct Case {
        std::filesystem::path path;
        const char* what;
    };
    for (const Case& c :
         {Case{fifo, "it is a pipe (FIFO), not a file"}, Case{folder, "it is a folder, not a file"},
          Case{socketFile, "it is a socket, not a file"}, Case{"/dev/null", "it is a device, not a file"}}) {
        SCOPED_TRACE(c.path);
        const std::size_t before = reporter.reports.size();
        call(kPlayer, QStringLiteral("OpenUri"), {desktop::fileUri(c.path)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return reporter.reports.size() > before; }, 5000));
        EXPECT_EQ(reporter.reports.back().number(), automation::err::PathFileAccessError);
        EXPECT_NE(reporter.reports.back().description().find(c.what), std::string::npos)
            << reporter.reports.back().description();
        settle();
        EXPECT_EQ(label("lblfile").toStdString(), hostfs::hostDrives().toDrivePath(tone)) << "the open file stays";
        EXPECT_EQ(property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    }
    ::close(listening);
    EXPECT_EQ(reporter.reports.size(), 4u);
}

// Opening another file is news of the metadata; CanQuit comes with the main window.
TEST_F(MprisTest, AnotherFileAnnouncesItsMetadata)
{
    open(tone);
    settle();
    listener.changed.clear();
    open(other);
    settle();
    // back() below needs at least one element.
    ASSERT_FALSE(listener.changed.empty());
    // Only the last change is read, so it must be the one with the metadata; without it the map
    // would be empty and the length 0.
    const QVariantMap metadata = qdbus_cast<QVariantMap>(listener.changed.back().value(QStringLiteral("Metadata")));
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:length")).toLongLong(), 500'000);
    EXPECT_TRUE(property(kRoot, QStringLiteral("CanQuit")).toBool());
}

}  // namespace

#include "mpris_test.moc"
