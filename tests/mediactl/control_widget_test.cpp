// The control's look and reach: its parts, their names for assistive technology, keyboard
// focus, the disabled look without a file, and its message when there is no sound device.

#include <cstdlib>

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

#include "control_fixture.h"

namespace mediactltest {
namespace {

namespace dispid = mediactl::dispid;

TEST_F(ControlTest, DisabledUntilAFileIsOpen)
{
    for (QWidget* part : {static_cast<QWidget*>(playPause()), static_cast<QWidget*>(stopButton()),
                          static_cast<QWidget*>(trackbar())})
        EXPECT_FALSE(part->isEnabled()) << part->objectName().toStdString();

    open(writeWav("a.wav", 1000));
    for (QWidget* part : {static_cast<QWidget*>(playPause()), static_cast<QWidget*>(stopButton()),
                          static_cast<QWidget*>(trackbar())})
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
    for (QWidget* part : {static_cast<QWidget*>(playPause()), static_cast<QWidget*>(stopButton()),
                          static_cast<QWidget*>(trackbar())}) {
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

    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(trackbar());
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->text(QAccessible::Name), "Position");
    ASSERT_NE(access->valueInterface(), nullptr);
    EXPECT_EQ(access->valueInterface()->currentValue().toInt(), 1500);
    EXPECT_EQ(access->valueInterface()->maximumValue().toInt(), 3000);
    EXPECT_EQ(trackbar()->accessibleDescription(), "1.5 of 3 seconds");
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
