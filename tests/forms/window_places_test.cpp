// Twips at the screen's logical DPI, and windows kept on the screen.

#include <gtest/gtest.h>

#include <QScreen>
#include <QWidget>

#include "forms/twips.h"

TEST(Twips, FollowTheLogicalDpi)
{
    const struct {
        int twips, dpi, pixels;
    } cases[] = {
        {15, 96, 1},      {2250, 96, 150},  {7395, 96, 493},  {7, 96, 0},       {8, 96, 1},  // 15 a pixel, halves up
        {2415, 120, 201}, {2250, 120, 188}, {2415, 144, 242}, {2250, 144, 225},              // 12 and 10 a pixel
        {7395, 144, 740}, {1440, 192, 192}, {0, 144, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(forms::twipsToPixels(c.twips, c.dpi), c.pixels) << c.twips << " at " << c.dpi;
    EXPECT_EQ(forms::twipsRect(QRect(120, 2400, 2055, 315), 144), QRect(12, 240, 206, 32));
    EXPECT_EQ(forms::twipsRect(120, 2400, 2055, 315), QRect(8, 160, 137, 21));
}

TEST(WindowPlace, ThatFitsStaysElseMovesTheLeast)
{
    const QRect screen(0, 0, 1280, 1024);
    const struct {
        QRect frame;
        QPoint placed;
    } cases[] = {
        {{150, 174, 493, 224}, {150, 174}},  // fits: stays
        {{300, 348, 986, 448}, {294, 348}},  // off the right edge by 6: back by 6, not to the left edge
        {{300, 700, 600, 400}, {300, 624}},  // off the bottom
        {{-40, -10, 300, 200}, {0, 0}},      // off the top left
        {{900, 900, 500, 300}, {780, 724}},  // off both
        {{100, 100, 1500, 1100}, {0, 0}},    // larger than the screen: its top left corner on it
    };
    for (const auto& c : cases)
        EXPECT_EQ(forms::placedWithin(c.frame, screen), c.placed) << c.frame.x() << "," << c.frame.y();
    // An area that does not start at the origin, as under a panel on the left and a bar on top.
    EXPECT_EQ(forms::placedWithin(QRect(10, 5, 200, 100), QRect(64, 32, 1216, 992)), QPoint(64, 32));
}

TEST(WindowPlace, AWindowIsPlacedOnTheScreenAndAgainWithItsFrameOnceShown)
{
    QWidget window;
    window.resize(300, 200);
    const QRect area = window.screen()->availableGeometry();
    const QPoint offRight(area.right() - 100, area.top() + 10);
    forms::placeWindow(window, offRight);
    EXPECT_EQ(window.pos(), QPoint(area.right() + 1 - 300, area.top() + 10));
    window.show();
    // The offscreen platform gives a window a frame of its own once it is shown.
    EXPECT_LE(window.frameGeometry().right(), area.right());
    EXPECT_GE(window.frameGeometry().left(), area.left());
}
