// The windows on the screen the environment gives: run at 96 dpi, under large fonts
// (QT_FONT_DPI=144, with Qt's own scaling off and on) and at QT_SCALE_FACTOR=2, each a ctest
// entry of its own. Whatever the screen, the places follow its logical DPI, every text shows
// whole, and each window lies on the screen's available area, at its designed place where that
// fits. The fonts are those scripts/packages.txt installs (fonts-liberation for Arial).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>

#include "designed_windows.h"
#include "forms/twips.h"
#include "shell/main_window.h"
#include "shell/splash_window.h"

namespace {

QRect available(const QWidget& window) { return window.screen()->availableGeometry(); }

// Whether each text the window shows has room for all of its characters.
void expectTextsWhole(const QWidget& window)
{
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;
        const QFontMetrics metrics = label->fontMetrics();
        // The ink of the last character, not the room after it, must be inside. Its antialiased
        // edge may fall on the two columns past the box: the designed 96-dpi boxes of "Current
        // Time:" and "Current File Info:" end there, and the colons show whole.
        EXPECT_LE(metrics.tightBoundingRect(label->text()).right(), label->contentsRect().width() + 1)
            << label->objectName().toStdString() << " cuts \"" << label->text().toStdString() << "\" to "
            << label->contentsRect().width() << " pixels";
        EXPECT_LE(metrics.height(), label->contentsRect().height()) << label->objectName().toStdString();
        // A label must not run past the edge of what holds it.
        EXPECT_TRUE(label->parentWidget()->rect().contains(label->geometry())) << label->objectName().toStdString();
    }
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width())
            << button->objectName().toStdString();
    for (const QComboBox* combo : window.findChildren<QComboBox*>(Qt::FindDirectChildrenOnly)) {
        const QWidget* textPart = combo->lineEdit();
        const int room = textPart ? textPart->width() : combo->width() - combo->height();
        EXPECT_LE(combo->fontMetrics().horizontalAdvance(combo->currentText()), room)
            << combo->objectName().toStdString();
    }
}

// The frame lies on the available area: where designed when it fits there.
void expectPlacedOnTheScreen(const QWidget& window, QPoint designed)
{
    const QRect area = available(window);
    const QRect frame = window.frameGeometry();
    if (area.contains(QRect(designed, frame.size()))) {
        EXPECT_EQ(frame.topLeft(), designed) << "moved though it fitted";
        return;
    }
    EXPECT_EQ(frame.topLeft(), forms::placedWithin(QRect(designed, frame.size()), area));
    EXPECT_GE(frame.left(), area.left());
    EXPECT_GE(frame.top(), area.top()) << "the title bar stays reachable";
    if (frame.width() <= area.width()) {
        EXPECT_LE(frame.right(), area.right());
    }
    if (frame.height() <= area.height()) {
        EXPECT_LE(frame.bottom(), area.bottom());
    }
}

class ScaledLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        std::printf("logical DPI %.0f, scale %.2f\n", screen->logicalDotsPerInch(), screen->devicePixelRatio());
    }
};

TEST_F(ScaledLayout, MainWindowFollowsTheDpiKeepsItsTextsWholeAndStaysOnTheScreen)
{
    Form1 form;
    const int at = forms::logicalDpi(form);
    EXPECT_EQ(form.size(), forms::twipsSize(7395, 3360, at));
    for (const ControlSpec& spec : kForm1Controls) {
        const auto* control = form.findChild<QWidget*>(QString::fromUtf8(spec.name), Qt::FindDirectChildrenOnly);
        ASSERT_NE(control, nullptr) << spec.name;
        const QRect designed = forms::twipsRect(spec.twips, at);
        if (spec.sizing == Sizing::Designed)
            EXPECT_EQ(control->geometry(), designed) << spec.name;
        else
            EXPECT_EQ(control->pos(), designed.topLeft()) << spec.name;
    }
    form.show();
    QApplication::processEvents();
    expectTextsWhole(form);
    expectPlacedOnTheScreen(form, QPoint(forms::twipsToPixels(2250, at), forms::twipsToPixels(2610, at)));
}

TEST_F(ScaledLayout, SplashFollowsTheDpiKeepsItsTextsWholeAndStaysOnTheScreen)
{
    QPointer<QWidget> splash = new frmSplash();
    const int at = forms::logicalDpi(*splash);
    EXPECT_EQ(splash->size(), forms::twipsSize(7590, 4710, at));
    auto* frame = splash->findChild<QGroupBox*>(QStringLiteral("fraMainFrame"));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->geometry(), forms::twipsRect(kSplashMainFrame.twips, at));
    for (const ControlSpec& spec : kSplashFrameControls) {
        const auto* control = frame->findChild<QWidget*>(QString::fromUtf8(spec.name));
        ASSERT_NE(control, nullptr) << spec.name;
        EXPECT_EQ(control->pos(), forms::twipsRect(spec.twips, at).topLeft()) << spec.name;
    }
    expectTextsWhole(*splash);
    const QRect screen = splash->screen()->geometry();
    expectPlacedOnTheScreen(*splash, screen.center() - splash->rect().center());
    delete splash.data();
}

}  // namespace
