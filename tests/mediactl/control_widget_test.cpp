// The control's look and reach: its parts, their names for assistive technology, keyboard
// focus, the disabled look without a file, and its message when there is no sound device.

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QAccessibleValueInterface>
#include <QSlider>
#include <QHelpEvent>
#include <QToolButton>
#include <QToolTip>
#include <QtTest/QTest>
#include <sndfile.h>

#include "atspi_ear.h"
#include "control_fixture.h"
#include "mci/contract.h"

namespace mediactltest {
namespace {

namespace dispid = mci::dispid;

TEST_F(ControlTest, DisabledUntilAFileIsOpen)
{
    for (QWidget* part :
         {static_cast<QWidget*>(playPause()), static_cast<QWidget*>(stopButton()), static_cast<QWidget*>(trackbar())})
        EXPECT_FALSE(part->isEnabled()) << part->objectName().toStdString();

    open(writeWav("a.wav", 1000));
    for (QWidget* part :
         {static_cast<QWidget*>(playPause()), static_cast<QWidget*>(stopButton()), static_cast<QWidget*>(trackbar())})
        EXPECT_TRUE(part->isEnabled()) << part->objectName().toStdString();

    open("");
    EXPECT_FALSE(playPause()->isEnabled());
}

TEST_F(ControlTest, PartsHaveNamesForAssistiveTechnology)
{
    EXPECT_EQ(playPause()->accessibleName(), "Play");
    EXPECT_EQ(stopButton()->accessibleName(), "Stop");
    EXPECT_EQ(trackbar()->accessibleName(), "Position");
}

TEST_F(ControlTest, TabGoesThroughPlayStopAndTrackbar)
{
    QWidget window;
    control.setParent(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    open(writeWav("a.wav", 1000));

    playPause()->setFocus();
    ASSERT_TRUE(playPause()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(stopButton()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(trackbar()->hasFocus());
    control.setParent(nullptr);
}

// The host's tip for the control (the open file's name) shows over every part of it.
TEST_F(ControlTest, TheHostsTipShowsOverEveryPart)
{
    control.setToolTip("c:\\music\\a.wav");
    for (QWidget* part :
         {static_cast<QWidget*>(playPause()), static_cast<QWidget*>(stopButton()), static_cast<QWidget*>(trackbar())}) {
        QToolTip::hideText();
        const QPoint at = part->rect().center();
        QHelpEvent help(QEvent::ToolTip, at, part->mapToGlobal(at));
        QApplication::sendEvent(part, &help);
        EXPECT_EQ(QToolTip::text(), "c:\\music\\a.wav") << part->objectName().toStdString();
    }
}

TEST_F(ControlTest, TrackbarTellsItsPositionToAssistiveTechnology)
{
    open(writeWav("a.wav", 3000));
    QTest::keyClick(trackbar(), Qt::Key_Right);
    playPause()->click();
    pullMs(500);
    tick();

    // In seconds, as play has moved it, though no tick told a reader.
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(trackbar());
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->role(), QAccessible::Slider);
    EXPECT_EQ(access->text(QAccessible::Name), "Position");
    ASSERT_NE(access->valueInterface(), nullptr);
    // Whole seconds, as a reader speaks them; the length is the description, so that the
    // position is spoken once.
    EXPECT_DOUBLE_EQ(access->valueInterface()->currentValue().toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(access->valueInterface()->maximumValue().toDouble(), 3.0);
    EXPECT_DOUBLE_EQ(access->valueInterface()->minimumStepSize().toDouble(), 1.0);
    EXPECT_EQ(access->text(QAccessible::Description), "of 3 seconds");
    EXPECT_EQ(access->text(QAccessible::Value), "2 of 3 seconds");

    // A reader that sets the value seeks there, as the user would.
    access->valueInterface()->setCurrentValue(2.0);
    EXPECT_EQ(position(), 2000);
}

namespace {

// What the control tells a screen reader, caught in place of the bridge: the kind of each event
// and the role of its object. Qt raises none without the bridge, which the offscreen platform
// lacks: ctest runs these on an AT-SPI bus of their own (mediactl.WhatAScreenReaderHears).
struct Told {
    Told()
    {
        events().clear();
        previous_ = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            const QAccessibleInterface* iface = event->accessibleInterface();
            events().push_back({event->type(), iface ? iface->role() : QAccessible::NoRole});
        });
    }
    ~Told() { QAccessible::installUpdateHandler(previous_); }
    static std::vector<std::pair<QAccessible::Event, QAccessible::Role>>& events()
    {
        static std::vector<std::pair<QAccessible::Event, QAccessible::Role>> all;
        return all;
    }
    // Events a reader speaks for the object of role: its value, name or description changed.
    int spokenFor(QAccessible::Role role) const
    {
        int n = 0;
        for (const auto& [type, of] : events())
            if (of == role && (type == QAccessible::ValueChanged || type == QAccessible::NameChanged ||
                               type == QAccessible::DescriptionChanged))
                ++n;
        return n;
    }
    int ofType(QAccessible::Event type, QAccessible::Role role) const
    {
        return int(std::count(events().begin(), events().end(), std::pair{type, role}));
    }

private:
    QAccessible::UpdateHandler previous_ = nullptr;
};

// The control with the accessibility bridge on, as on_accessibility_bus runs it.
class ControlOnTheAtSpiBus : public ControlTest {
protected:
    void SetUp() override
    {
        switch (testsupport::accessibilityBridge()) {
        case testsupport::Bridge::On: return;
        case testsupport::Bridge::OffHere:
            GTEST_SKIP() << "needs the AT-SPI bus: ctest runs it under tests/support/on_accessibility_bus";
        case testsupport::Bridge::OffOnTheBus: FAIL() << "the accessibility bridge did not reach the AT-SPI bus";
        }
    }
};

}  // namespace

// Four ticks a second of play moved the trackbar's value, and a screen reader spoke the raw
// milliseconds each time: play tells it nothing, the user's moves tell it once each.
TEST_F(ControlOnTheAtSpiBus, PlayTellsAScreenReaderNothingOfTheTrackbarTheUsersMovesDo)
{
    open(writeWav("a.wav", 20000));
    playPause()->click();
    Told told;
    for (int i = 0; i < 20; ++i) {  // five seconds of ticks
        pullMs(250);
        tick();
    }
    ASSERT_EQ(position(), 5000);
    EXPECT_EQ(trackbar()->sliderPosition(), 5000) << "the handle follows play";
    EXPECT_EQ(told.spokenFor(QAccessible::Slider), 0);

    QTest::keyClick(trackbar(), Qt::Key_Right);
    EXPECT_EQ(position(), 6000);
    EXPECT_EQ(told.ofType(QAccessible::ValueChanged, QAccessible::Slider), 1);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(trackbar())->text(QAccessible::Value), "6 of 20 seconds");

    // Keys that Qt would step from the value left behind step from what is shown.
    pullFadeOut();
    pullMs(1000);
    tick();
    QTest::keyClick(trackbar(), Qt::Key_PageUp);
    EXPECT_EQ(position(), 17000);
    QTest::keyClick(trackbar(), Qt::Key_Down);
    EXPECT_EQ(position(), 16000);
    EXPECT_EQ(told.ofType(QAccessible::ValueChanged, QAccessible::Slider), 3);
}

// Play/Pause is a toggle, pressed while playing: the change of state is announced.
TEST_F(ControlOnTheAtSpiBus, PlayPauseIsAToggleThatIsPressedWhilePlaying)
{
    open(writeWav("a.wav", 3000));
    Told told;
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(playPause());
    EXPECT_TRUE(access->state().checkable);
    EXPECT_FALSE(access->state().checked);
    playPause()->click();
    EXPECT_TRUE(access->state().checked);
    EXPECT_GE(told.ofType(QAccessible::StateChanged, access->role()), 1);
    stopButton()->click();
    EXPECT_FALSE(playPause()->isChecked());
    playPause()->click();
    pullMs(300);
    playPause()->click();  // paused
    EXPECT_FALSE(playPause()->isChecked());
}

// On the AT-SPI bus, as a reader reads it when the trackbar gets focus and as the user moves it:
// the position once, in whole seconds, and the length ("Position slider 1. of 30 seconds").
TEST_F(ControlOnTheAtSpiBus, AReaderReadsThePositionOnceInWholeSeconds)
{
    testsupport::AtSpiEar ear;
    open(writeWav("a.wav", 30000));
    playPause()->click();
    pullMs(986);
    tick();
    ASSERT_NEAR(trackbar()->sliderPosition(), 986, 2);
    testsupport::AtSpiEar::Read read = ear.read(*trackbar());
    ASSERT_FALSE(read.gone) << read.error.toStdString();
    EXPECT_EQ(read.name.toStdString(), "Position");
    EXPECT_EQ(read.role.toStdString(), "slider");
    EXPECT_DOUBLE_EQ(read.value, 1.0);
    EXPECT_EQ(read.description.toStdString(), "of 30 seconds");

    QTest::keyClick(trackbar(), Qt::Key_Right);
    read = ear.read(*trackbar());
    EXPECT_DOUBLE_EQ(read.value, 2.0) << "about 1.986 s, rounded";
    EXPECT_EQ(read.description.toStdString(), "of 30 seconds");
}

// Enter on a focused button presses it, as Space does.
TEST_F(ControlTest, EnterPressesTheFocusedButton)
{
    QWidget window;
    control.setParent(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    open(writeWav("a.wav", 3000));
    playPause()->setFocus();
    QTest::keyClick(playPause(), Qt::Key_Return);
    EXPECT_TRUE(playPause()->isChecked()) << "Enter played";
    stopButton()->setFocus();
    pullMs(300);
    QTest::keyClick(stopButton(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(playPause()->isChecked()) << "Enter on the keypad stopped";
    EXPECT_EQ(position(), 0);
    control.setParent(nullptr);
}

TEST_F(ControlTest, FillsItsAreaAtEverySize)
{
    for (const QSize size : {QSize(161, 25), QSize(322, 50), QSize(80, 14)}) {
        control.resize(size);
        for (QWidget* part : {static_cast<QWidget*>(playPause()), static_cast<QWidget*>(stopButton()),
                              static_cast<QWidget*>(trackbar())}) {
            EXPECT_TRUE(control.rect().contains(part->geometry())) << part->objectName().toStdString();
            EXPECT_EQ(part->height(), size.height());
        }
        EXPECT_EQ(trackbar()->geometry().right(), size.width() - 1);
        EXPECT_FALSE(playPause()->geometry().intersects(stopButton()->geometry()));
        EXPECT_FALSE(stopButton()->geometry().intersects(trackbar()->geometry()));
    }
    EXPECT_EQ(control.sizeHint(), QSize(161, 25));
}

TEST_F(ControlTest, PaintsItsOwnAreaOnABlackWindow)
{
    QWidget window;
    QPalette black = window.palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::Button, Qt::black);
    window.setPalette(black);
    control.setParent(&window);
    window.show();

    const QImage image = control.grab().toImage();
    // The trackbar's background, away from its groove and handle.
    const QPoint background = trackbar()->geometry().topRight() + QPoint(-1, 1);
    EXPECT_NE(image.pixelColor(background), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(background), QApplication::palette().color(QPalette::Window));
    control.setParent(nullptr);
}

}  // namespace
}  // namespace mediactltest
