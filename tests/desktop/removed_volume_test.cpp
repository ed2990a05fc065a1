// A volume removed while its file plays, as an MPRIS client sees it: the main window with the
// real media control playing through SDL's dummy driver, the player on a session bus of the
// test's own, real tmpfs volumes mounted under /media in a mount namespace of the test's own.
//
// Desktop widgets poll the metadata; reading it never reports or waits, and names the file that
// was opened even once another volume has taken its drive letter. The user hears once that the
// file is gone.

#include <sys/mount.h>

#include <filesystem>

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <sndfile.h>

#include "desktop/desktop.h"
#include "desktop/handed_file.h"
#include "forms/lists.h"
#include "private_mounts.h"
#include "real_control.h"
#include "recording_reporter.h"
#include "shell/main_window.h"
#include "sound_files.h"

namespace fs = std::filesystem;

namespace {

const QString kService = QStringLiteral("org.mpris.MediaPlayer2.mellorin");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

bool mountVolume(const fs::path& point)
{
    return mount("mellorin-volume", point.c_str(), "tmpfs", 0, "mode=0755") == 0;
}

void writeWav(const fs::path& file, int ms)
{
    testsupport::writeSound(file, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1},
                            testsupport::sine(44100LL * ms / 1000, 1, 44100, 440));
}

class RemovedVolume : public testing::Test, WithRealControl {
protected:
    void SetUp() override
    {
        if (!testsupport::inPrivateMounts()) GTEST_SKIP() << "no mount namespace for the test";
        for (const fs::path& point : {first, second}) fs::create_directories(point);
        window = std::make_unique<Form1>();
        desktop = std::make_unique<desktop::Desktop>();
        ASSERT_FALSE(desktop->handOver({})) << "no other instance runs on this bus";
        window->show();
        desktop->attach(window.get());
    }
    void TearDown() override
    {
        desktop.reset();
        window.reset();
        QDBusConnection::disconnectFromBus(client.name());
        for (const fs::path& point : {first, second}) umount2(point.c_str(), MNT_DETACH);
    }

    forms::DriveListBox& drives() { return *window->findChild<forms::DriveListBox*>(QStringLiteral("DrvList")); }
    // The letter of the volume at point, once the drive list has heard of it.
    QString letterOf(const fs::path& point)
    {
        QString letter;
        (void)QTest::qWaitFor(
            [&] {
                for (int i = 0; i < drives().count(); ++i)
                    if (drives().itemText(i).endsWith(QString::fromStdString(" [" + point.string() + "]")))
                        letter = drives().itemText(i).left(2);
                return !letter.isEmpty();
            },
            5000);
        return letter;
    }
    // A property as the client reads it; the read must be answered.
    QVariant property(const QString& name)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        message << kPlayer << name;
        QDBusPendingCall pending = client.asyncCall(message, 5000);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 6000)) << name.toStdString() << " unanswered";
        EXPECT_FALSE(pending.isError()) << pending.error().message().toStdString();
        return pending.reply().arguments().value(0).value<QDBusVariant>().variant();
    }
    QString status() { return property(QStringLiteral("PlaybackStatus")).toString(); }
    QVariantMap metadata() { return qdbus_cast<QVariantMap>(property(QStringLiteral("Metadata"))); }
    void command(const char* method)
    {
        QDBusPendingCall pending =
            client.asyncCall(QDBusMessage::createMethodCall(kService, kPath, kPlayer, QString::fromLatin1(method)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 5000)) << method;
        EXPECT_FALSE(pending.isError()) << method << ": " << pending.error().message().toStdString();
    }

    const fs::path first = "/media/ann/FIRST";
    const fs::path second = "/media/ann/SECOND";
    RecordingReporter reporter;
    std::unique_ptr<Form1> window;
    std::unique_ptr<desktop::Desktop> desktop;
    QDBusConnection client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
};

}  // namespace

TEST_F(RemovedVolume, MetadataReadsAnswerWithTheFileOpenedAndTheUserHearsOnceThatItIsGone)
{
    ASSERT_TRUE(mountVolume(first));
    const fs::path song = first / "song.wav";
    writeWav(song, 10000);
    const QString letter = letterOf(first);
    ASSERT_FALSE(letter.isEmpty()) << "the drive list did not hear of the volume";
    window->openFromDesktop(song, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == QStringLiteral("Playing"); }, 5000));
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("lblfile"))->text(), letter + QStringLiteral("\\song.wav"));

    // Unplugged while it plays; another volume takes its letter, with a file of the same name.
    ASSERT_EQ(umount2(first.c_str(), MNT_DETACH), 0);
    ASSERT_TRUE(mountVolume(second));
    writeWav(second / "song.wav", 500);
    ASSERT_EQ(letterOf(second), letter) << "the new volume takes the freed letter";

    for (int read = 0; read < 5; ++read) {
        SCOPED_TRACE(read);
        const QVariantMap data = metadata();
        EXPECT_EQ(data.value(QStringLiteral("xesam:url")).toString(), desktop::fileUri(song))
            << "another volume's file";
        EXPECT_EQ(data.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("song.wav"));
        EXPECT_EQ(data.value(QStringLiteral("mpris:length")).toLongLong(), 10'000'000);
    }
    EXPECT_TRUE(reporter.reports.empty()) << "a read reported: " << reporter.reports.front().description();

    // The window's own Stop, then the client's play and pause: one report, at the first.
    QTest::mouseClick(window->findChild<QToolButton*>(QStringLiteral("stop")), Qt::LeftButton);
    EXPECT_EQ(status(), QStringLiteral("Stopped"));
    command("Play");
    command("Pause");
    EXPECT_EQ(status(), QStringLiteral("Paused"));
    EXPECT_EQ(metadata().value(QStringLiteral("xesam:url")).toString(), desktop::fileUri(song));
    ASSERT_EQ(reporter.reports.size(), 1u);
    EXPECT_EQ(reporter.reports[0].number(), automation::err::PathNotFound);
    EXPECT_EQ(reporter.reports[0].description(), ("Path not found: " + letter + "\\song.wav").toStdString());
}
