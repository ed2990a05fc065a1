// Playing through the control's own buttons, keys and trackbar, and the PositionChange events
// that follow, on the manual output.

#include <functional>

#include <QCoreApplication>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include "automation/runtime_error.h"
#include "automation/variant.h"
#include "control_fixture.h"
#include "mci/contract.h"
#include "sound_files.h"

#include <sndfile.h>

namespace mediactltest {
namespace {

using automation::Variant;
using Positions = std::vector<std::int32_t>;
namespace dispid = mci::dispid;

TEST_F(ControlTest, PlayButtonPlaysAndThePositionFollows)
{
    open(writeWav("a.wav", 3000));
    QTest::mouseClick(playPause(), Qt::LeftButton);
    EXPECT_EQ(playPause()->accessibleName(), "Pause");
    EXPECT_TRUE(positionTimer()->isActive());
    EXPECT_EQ(positionTimer()->interval(), 250) << "four times a second: as often as a reader takes in a time";

    pullMs(1500);
    tick();
    EXPECT_EQ(control.get(dispid::Position), Variant(1500));
    EXPECT_EQ(control.get(dispid::PositionText), Variant("1500"));
    EXPECT_EQ(trackbar()->sliderPosition(), 1500);
    tick();  // the position has not moved: nothing to report
    pullMs(250);
    tick();
    EXPECT_EQ(sink.positions(), (Positions{1500, 1750}));

    QTest::mouseClick(playPause(), Qt::LeftButton);
    EXPECT_EQ(playPause()->accessibleName(), "Play");
    // Paused: after a fade-out of a few milliseconds the device hears silence and the
    // position stands still; the next tick reports where it stopped, and the timer rests.
    pullMs(500);
    const std::int32_t paused = position();
    EXPECT_GT(paused, 1750);
    EXPECT_LE(paused, 1760);
    tick();
    EXPECT_FALSE(positionTimer()->isActive());
    pullMs(500);
    EXPECT_EQ(position(), paused);

    QTest::mouseClick(stopButton(), Qt::LeftButton);
    EXPECT_EQ(position(), 0);
    EXPECT_EQ(sink.positions(), (Positions{1500, 1750, 1750, paused, 0}));
}

TEST_F(ControlTest, EndOfPlayIsReportedOnceAtTheLength)
{
    open(writeWav("a.wav", 1000));
    playPause()->click();
    pullMs(600);
    tick();
    // 1200 ms are pulled from a file of 1000 ms. The first tick after that reports 1000, the
    // second must stay silent.
    pullMs(600);  // past the end
    tick();
    tick();

    EXPECT_EQ(sink.positions(), (Positions{600, 1000}));
    EXPECT_EQ(position(), 1000);
    EXPECT_EQ(playPause()->accessibleName(), "Play");
    EXPECT_FALSE(positionTimer()->isActive());

    // Play again starts over.
    playPause()->click();
    // The new position is 100, not 1100 or 1000: play from the end begins at the start of the
    // file.
    pullMs(100);
    tick();
    EXPECT_EQ(sink.positions().back(), 100);
}

// A playing file truncated to nothing: what was read ahead still plays, then the sound ends,
// and the length the control reports and its trackbar shows are what the file held.
TEST_F(ControlTest, AFileTruncatedWhilePlayingIsAsLongAsWhatItHeld)
{
    // The file is far longer than the 3200 ms pulled in all, so only the truncation can end the
    // sound within this test.
    open(writeWav("a.wav", 30000));
    EXPECT_EQ(trackbar()->maximum(), 30000);
    playPause()->click();
    pullMs(200);
    tick();
    std::filesystem::resize_file(dir / "a.wav", 0);
    pullMs(3000);
    tick();

    const std::int32_t length = automation::toInt32(control.get(dispid::Length));
    // The exact length depends on how much was read ahead, so only bounds are checked. At least
    // the 200 ms already played must count, and anything under 3000 shows that the sound ended
    // before the pulled time ran out.
    EXPECT_GE(length, 200);
    EXPECT_LT(length, 3000);
    EXPECT_EQ(position(), length);
    EXPECT_EQ(sink.positions(), (Positions{200, length}));
    EXPECT_EQ(trackbar()->maximum(), length);
    EXPECT_EQ(trackbar()->sliderPosition(), length);
    EXPECT_EQ(playPause()->accessibleName(), "Play");
}

TEST_F(ControlTest, OpeningStopsTheOldSoundAndReportsTheStartOfTheNewFile)
{
    open(writeWav("a.wav", 3000));
    playPause()->click();
    pullMs(500);
    tick();
    sink.events.clear();

    control.put(dispid::FileName, writeWav("b.wav", 2000));
    QCoreApplication::processEvents();

    // The host's time and speaker follow the new file at once, as for the same file chosen again.
    EXPECT_EQ(sink.positions(), std::vector<std::int32_t>{0});
    // StatusUpdate tells of the new media, in the mode it stands in.
    EXPECT_EQ(sink.arguments(mci::event::StatusUpdate), (std::vector<std::int32_t>{525}));
    EXPECT_EQ(control.get(dispid::Length), Variant(2000));
    EXPECT_EQ(position(), 0);
    EXPECT_EQ(playPause()->accessibleName(), "Play");
    EXPECT_FALSE(positionTimer()->isActive());
    EXPECT_EQ(trackbar()->maximum(), 2000);
    EXPECT_EQ(trackbar()->value(), 0);
}

// What the host puts goes the way of the control's own buttons and trackbar: the same state, the
// same view, the same events.
TEST_F(ControlTest, CommandsAndPositionPutActAsTheButtonsAndTrackbar)
{
    const auto mode = [&] { return automation::toInt32(control.get(dispid::Mode)); };
    const auto statusUpdates = [&] { return sink.arguments(mci::event::StatusUpdate); };
    control.put(dispid::Command, automation::Variant("Play"));
    control.put(dispid::Position, automation::Variant(500));
    EXPECT_EQ(mode(), 524) << "nothing to play while no file is open";
    EXPECT_TRUE(sink.events.empty());

    open(writeWav("a.wav", 3000));
    sink.events.clear();
    control.put(dispid::Command, automation::Variant("Play"));
    control.put(dispid::Command, automation::Variant("Play"));
    EXPECT_EQ(mode(), 526);
    EXPECT_EQ(playPause()->accessibleName(), "Pause");
    EXPECT_TRUE(positionTimer()->isActive());
    EXPECT_EQ(statusUpdates(), (Positions{526})) << "playing already: the second Play does nothing";

    pullMs(500);
    control.put(dispid::Command, automation::Variant("Pause"));
    EXPECT_EQ(mode(), 529);
    EXPECT_EQ(playPause()->accessibleName(), "Play");
    EXPECT_EQ(sink.positions().back(), position());

    sink.events.clear();
    control.put(dispid::Position, automation::Variant(1200));
    EXPECT_EQ(position(), 1200);
    EXPECT_EQ(trackbar()->value(), 1200);
    EXPECT_EQ(sink.positions(), (Positions{1200}));
    EXPECT_EQ(sink.arguments(mci::event::Seeked), (Positions{1200}));
    EXPECT_TRUE(statusUpdates().empty()) << "a seek keeps the mode";

    control.put(dispid::Command, automation::Variant("Stop"));
    EXPECT_EQ(mode(), 525);
    EXPECT_EQ(position(), 0);
    EXPECT_EQ(statusUpdates(), (Positions{525}));
    EXPECT_THROW(control.put(dispid::Command, automation::Variant("Rewind")), automation::RuntimeError);
}

// A key pressed at startMs and the position it must lead to. The test reaches startMs by steps of
// 1000 ms, so it has to be a multiple of 1000 within the file's 3000.
struct KeyCase {
    const char* what;
    int startMs;
    Qt::Key key;
    std::int32_t expectMs;
};

std::ostream& operator<<(std::ostream& out, const KeyCase& c) { return out << c.what; }

class ControlKeys : public ControlTest, public testing::WithParamInterface<KeyCase> {};

// The same keys act wherever the focus is in the control.
TEST_P(ControlKeys, SeekFromEveryFocusedPart)
{
    const KeyCase& c = GetParam();
    open(writeWav("a.wav", 3000));
    for (QWidget* target :
         {static_cast<QWidget*>(trackbar()), static_cast<QWidget*>(playPause()), static_cast<QWidget*>(stopButton())}) {
        trackbar()->setFocus();
        QTest::keyClick(trackbar(), Qt::Key_Home);
        for (int ms = 0; ms < c.startMs; ms += 1000) QTest::keyClick(trackbar(), Qt::Key_Right);
        ASSERT_EQ(position(), c.startMs);
        sink.events.clear();

        target->setFocus();
        QTest::keyClick(target, c.key);
        EXPECT_EQ(position(), c.expectMs) << target->objectName().toStdString();
        EXPECT_EQ(sink.positions(), (Positions{c.expectMs})) << target->objectName().toStdString();
        EXPECT_EQ(trackbar()->value(), c.expectMs);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, ControlKeys,
                         testing::Values(KeyCase{"right", 1000, Qt::Key_Right, 2000},
                                         KeyCase{"right_clamps_at_the_end", 3000, Qt::Key_Right, 3000},
                                         KeyCase{"left", 2000, Qt::Key_Left, 1000},
                                         KeyCase{"left_clamps_at_the_start", 0, Qt::Key_Left, 0},
                                         KeyCase{"home", 2000, Qt::Key_Home, 0}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(ControlTest, SpaceOnTheTrackbarPlaysAndPauses)
{
    open(writeWav("a.wav", 3000));
    trackbar()->setFocus();
    QTest::keyClick(trackbar(), Qt::Key_Space);
    EXPECT_EQ(playPause()->accessibleName(), "Pause");
    pullMs(300);
    QTest::keyClick(trackbar(), Qt::Key_Space);
    EXPECT_EQ(playPause()->accessibleName(), "Play");
    // No tick is called here, so the single 300 comes from the pause.
    EXPECT_EQ(sink.positions(), (Positions{300}));
}

TEST_F(ControlTest, SeekingWhilePlayingGoesOnPlayingFromThere)
{
    open(writeWav("a.wav", 3000));
    playPause()->click();
    pullMs(500);
    QTest::keyClick(trackbar(), Qt::Key_Right);
    EXPECT_EQ(position(), 1500);
    pullFadeOut();
    pullMs(250);
    tick();
    EXPECT_EQ(sink.positions(), (Positions{1500, 1750}));
}

// The point of the trackbar's groove where value would sit.
QPoint grooveAt(QSlider* slider, int value)
{
    const int x = QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(), value, slider->width());
    return {std::clamp(x, 1, slider->width() - 2), slider->height() / 2};
}

TEST_F(ControlTest, ClickOnTheTrackbarJumpsThere)
{
    open(writeWav("a.wav", 3000));
    QTest::mouseClick(trackbar(), Qt::LeftButton, {}, grooveAt(trackbar(), 2000));

    const int value = trackbar()->value();
    EXPECT_NEAR(value, 2000, 300) << "a click jumps, it does not page";
    EXPECT_EQ(position(), value);
    ASSERT_FALSE(sink.events.empty());
    EXPECT_EQ(sink.positions().back(), value);
}

TEST_F(ControlTest, DraggingSeeksAndPlayDoesNotMoveTheHeldTrackbar)
{
    open(writeWav("a.wav", 3000));
    playPause()->click();
    QTest::mousePress(trackbar(), Qt::LeftButton, {}, grooveAt(trackbar(), 600));
    ASSERT_TRUE(trackbar()->isSliderDown());
    const int held = trackbar()->value();
    EXPECT_EQ(position(), held);

    pullMs(500);  // nothing was heard before the seek, so nothing fades out
    tick();
    EXPECT_EQ(trackbar()->sliderPosition(), held) << "play moved the trackbar under the user's hand";
    EXPECT_EQ(sink.positions().back(), held + 500);

    QTest::mouseMove(trackbar(), grooveAt(trackbar(), 2400));
    QTest::mouseRelease(trackbar(), Qt::LeftButton, {}, grooveAt(trackbar(), 2400));
    const int dropped = trackbar()->value();
    EXPECT_NEAR(dropped, 2400, 300);
    EXPECT_EQ(position(), dropped);
    EXPECT_EQ(sink.positions().back(), dropped);

    pullFadeOut();
    pullMs(100);
    tick();
    EXPECT_EQ(trackbar()->sliderPosition(), dropped + 100) << "released: the trackbar follows play again";
}

// The largest step between neighbouring samples of one channel, over both.
double largestStep(const std::vector<float>& stereo)
{
    double largest = 0;
    for (std::size_t i = 2; i < stereo.size(); ++i)
        largest = std::max(largest, double{std::abs(stereo[i] - stereo[i - 2])});
    return largest;
}

// Nothing the user does cuts a loud tone mid-wave: around a click on the trackbar, the Right
// key, Stop, a start from the middle and another file chosen while playing, the largest step
// between two samples the device is handed is no larger than the tone's own.
TEST_F(ControlTest, NothingTheUserDoesClicks)
{
    const auto tone = dir / "tone.wav";
    const auto other = dir / "other.wav";
    testsupport::writeSound(tone, {SF_FORMAT_WAV | SF_FORMAT_FLOAT, kOutputRate, 2},
                            testsupport::sine(3 * kOutputRate, 2, kOutputRate, 440.5, 0.9));
    testsupport::writeSound(other, {SF_FORMAT_WAV | SF_FORMAT_FLOAT, kOutputRate, 2},
                            testsupport::sine(kOutputRate, 2, kOutputRate, 330.0, 0.9));
    const double own = largestStep(testsupport::readSound(tone));
    struct Case {
        const char* what;
        std::function<void()> before;  // while the tone plays, 3025 frames in
        std::function<void()> change;  // the moment measured, a buffer later
    };
    const auto nothing = [] {};
    for (const Case& c : {
             Case{"a click on the trackbar", nothing,
                  [&] { QTest::mouseClick(trackbar(), Qt::LeftButton, {}, grooveAt(trackbar(), 2000)); }},
             Case{"the Right key", nothing, [&] { QTest::keyClick(trackbar(), Qt::Key_Right); }},
             Case{"Stop", nothing, [&] { stopButton()->click(); }},
             Case{"another file, played at once", nothing,
                  [&] {
                      open(drivePath(other));
                      playPause()->click();
                  }},
             Case{"Play, stopped in the middle",
                  [&] {
                      stopButton()->click();
                      QTest::keyClick(trackbar(), Qt::Key_Right);
                  },
                  [&] { playPause()->click(); }},
         }) {
        SCOPED_TRACE(c.what);
        open(drivePath(tone));
        playPause()->click();
        std::vector<float> heard(2 * (3025 + 512 + 4410));
        device->pull(heard.data(), 3025);
        c.before();
        device->pull(heard.data() + 2 * 3025, 512);
        c.change();
        device->pull(heard.data() + 2 * (3025 + 512), 4410);
        const double step = largestStep(heard);
        EXPECT_LE(step, own) << "the largest step, " << step << ", against the tone's own " << own;
    }
}

TEST_F(ControlTest, AHandlerThatThrowsLeavesTheControlWorking)
{
    open(writeWav("a.wav", 3000));
    sink.throwOnEvent = true;
    playPause()->click();
    pullMs(200);
    tick();
    QTest::keyClick(trackbar(), Qt::Key_Right);
    pullFadeOut();
    pullMs(100);
    tick();
    EXPECT_EQ(sink.positions(), (Positions{200, 1200, 1300}));
    EXPECT_EQ(playPause()->accessibleName(), "Pause");
    EXPECT_TRUE(positionTimer()->isActive());
}

}  // namespace
}  // namespace mediactltest
