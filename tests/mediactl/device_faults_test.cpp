// The control when the sound device fails: lost while playing (the manual output unplugged by
// hand), none at all and then one again (SDL with a driver that does not exist, then dummy),
// and a broken SoundFont setting.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QApplication>
#include <QMessageBox>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <sndfile.h>

#include "control_fixture.h"
#include "midi_builder.h"
#include "scoped_env.h"
#include "mci/contract.h"

namespace mediactltest {
namespace {

using Positions = std::vector<std::int32_t>;
namespace dispid = mci::dispid;

constexpr const char* kLostText = "The sound device was disconnected. Press Play to go on with another device.";

QList<QMessageBox*> messages(QWidget& window, const char* name)
{
    return window.findChildren<QMessageBox*>(name, Qt::FindDirectChildrenOnly);
}

// The control's messages bear the title of the program that hosts it, as its other reports do.
class HostTitled {
public:
    HostTitled() : previous_(QCoreApplication::applicationName()) { QCoreApplication::setApplicationName("Mellorin"); }
    ~HostTitled() { QCoreApplication::setApplicationName(previous_); }

private:
    QString previous_;
};

TEST_F(ControlTest, ALostDeviceStopsPlaySaysSoAndPlayGoesOnWithTheNextDevice)
{
    const HostTitled host;
    open(writeWav("a.wav", 3000));
    playPause()->click();
    pullMs(1000);
    tick();
    device->loseDevice();
    pullMs(500);  // nothing more is heard
    tick();

    EXPECT_EQ(sink.positions(), (Positions{1000, 1000})) << "the loss reports where play stopped";
    EXPECT_EQ(position(), 1000);
    EXPECT_FALSE(device->isOpen());
    EXPECT_FALSE(positionTimer()->isActive());
    EXPECT_EQ(playPause()->accessibleName(), "Play");
    EXPECT_TRUE(playPause()->isEnabled());
    const QList<QMessageBox*> shown = messages(control, "deviceLostMessage");
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.front()->isVisible());
    EXPECT_FALSE(shown.front()->isModal());
    EXPECT_EQ(shown.front()->windowTitle(), "Mellorin");
    EXPECT_EQ(shown.front()->text(), kLostText);

    playPause()->click();
    EXPECT_TRUE(device->isOpen());
    EXPECT_EQ(playPause()->accessibleName(), "Pause");
    EXPECT_FALSE(shown.front()->isVisible()) << "the message outlived the trouble";
    pullMs(500);
    tick();
    EXPECT_EQ(position(), 1500);

    // Lost again: the message again, once.
    device->loseDevice();
    tick();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<QMessageBox*> again = messages(control, "deviceLostMessage");
    ASSERT_EQ(again.size(), 1);
    EXPECT_TRUE(again.front()->isVisible());
    EXPECT_EQ(sink.positions(), (Positions{1000, 1000, 1500, 1500}));
}

TEST_F(ControlTest, ADeviceLostWhilePausedIsReplacedByPlayWithoutAMessage)
{
    open(writeWav("a.wav", 3000));
    playPause()->click();
    pullMs(1000);
    playPause()->click();
    pullMs(100);
    tick();
    const std::int32_t paused = position();
    device->loseDevice();
    playPause()->click();
    EXPECT_EQ(playPause()->accessibleName(), "Pause");
    EXPECT_TRUE(device->isOpen());
    EXPECT_TRUE(messages(control, "deviceLostMessage").isEmpty());
    pullMs(500);
    tick();
    EXPECT_EQ(position(), paused + 500);
}

using testsupport::ScopedEnv;

TEST(ControlDevice, NoDeviceSaysSoAndPlayWorksOnceADriverDoes)
{
    const HostTitled host;
    testsupport::TempDir dir;
    testsupport::writeSound(dir / "a.wav", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
                            testsupport::testSignal(44100, 2));
    QWidget window;
    auto* control = new mediactl::MciWindow(&window);
    window.show();
    control->put(dispid::FileName, drivePath(dir / "a.wav"));
    auto* play = control->findChild<QToolButton*>("playPause");
    {
        ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
        play->click();
        play->click();  // still none: the message already shown says so
    }
    const QList<QMessageBox*> shown = messages(window, "noDeviceMessage");
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.front()->text().startsWith("No sound device could be opened: "))
        << shown.front()->text().toStdString();
    EXPECT_TRUE(shown.front()->text().contains("no-such-driver")) << shown.front()->text().toStdString();
    EXPECT_TRUE(shown.front()->isVisible());
    EXPECT_FALSE(shown.front()->isModal());
    EXPECT_EQ(shown.front()->windowTitle(), "Mellorin");
    EXPECT_EQ(play->accessibleName(), "Play");
    EXPECT_TRUE(play->isEnabled());
    // Still usable without a device: seeking moves the position.
    QTest::keyClick(control->findChild<QSlider*>("trackbar"), Qt::Key_Right);
    EXPECT_EQ(automation::toInt32(control->get(dispid::Position)), 1000);

    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    play->click();
    EXPECT_EQ(play->accessibleName(), "Pause");
    EXPECT_FALSE(shown.front()->isVisible());
}

// A SoundFont setting that names no SoundFont does not keep MIDI files from playing: the search
// goes on to the installed one. (With none loadable at all, opening a MIDI file is error 53
// naming the packages: the engine's SoundFont tests.)
TEST_F(ControlTest, ABrokenSoundFontSettingFallsBackToTheInstalledOne)
{
    testsupport::writeText(dir / "broken.sf2", "RIFF, but not a SoundFont");
    ScopedEnv variable("MELLORIN_SOUNDFONT", (dir / "broken.sf2").c_str());
    testsupport::MidiTrack track;
    track.tempo(0, 500000).programChange(0, 0, 0).noteOn(0, 0, 60, 100).noteOff(480, 0, 60).endOfTrack(0);
    testsupport::writeBytes(dir / "tune.mid", testsupport::midiFile(0, 480, {track}));

    open(drivePath(dir / "tune.mid"));
    EXPECT_GE(automation::toInt32(control.get(dispid::Length)), 500);
    playPause()->click();
    std::vector<float> out(2 * 4410);
    device->pull(out.data(), 4410);
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](float s) { return std::abs(s) > 1e-3; }));

    open(writeWav("a.wav", 500));
    EXPECT_EQ(control.get(dispid::Length), automation::Variant(500));
}

}  // namespace
}  // namespace mediactltest
