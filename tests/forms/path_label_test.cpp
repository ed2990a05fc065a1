// The path label: a long path cut in the middle so that the file's own name shows, whole for a
// screen reader and as a tooltip. Fonts as scripts/packages.txt installs them (Liberation Sans).

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include "forms/path_label.h"
#include "shown_text.h"

namespace {

const QString kLong = QStringLiteral("c:\\home\\ann\\Music\\A very long folder name\\bell.wav");

}  // namespace

TEST(ElidedPath, KeepsTheNameAndAsManyLeadingFoldersAsFit)
{
    const QFont font(QStringLiteral("Liberation Sans"), 8);
    const QFontMetrics metrics(font);
    auto width = [&](const char* text) { return metrics.horizontalAdvance(QString::fromUtf8(text)); };
    const struct {
        int width;
        const char* shown;
    } cases[] = {
        {width("c:\\home\\ann\\Music\\A very long folder name\\bell.wav"),
         "c:\\home\\ann\\Music\\A very long folder name\\bell.wav"},
        {width("c:\\home\\ann\\Music\\…\\bell.wav") + 1, "c:\\home\\ann\\Music\\…\\bell.wav"},
        {width("c:\\home\\ann\\…\\bell.wav"), "c:\\home\\ann\\…\\bell.wav"},
        {width("c:\\…\\bell.wav"), "c:\\…\\bell.wav"},
    };
    for (const auto& c : cases) EXPECT_EQ(forms::elidedPath(kLong, metrics, c.width).toStdString(), c.shown) << c.width;

    // Too narrow even for that: the folders go first, all of them, before any of the name.
    EXPECT_EQ(forms::elidedPath(kLong, metrics, width("c:\\…\\bell.wav") - 1).toStdString(), "…\\bell.wav");
    EXPECT_EQ(forms::elidedPath(kLong, metrics, width("…\\bell.wav")).toStdString(), "…\\bell.wav");
    const QString music = QStringLiteral("c:\\tmp\\Music\\one_night_with_cash.mid");
    EXPECT_EQ(forms::elidedPath(music, metrics, width("c:\\tmp\\Music\\one_night_with_cash.mid") - 1).toStdString(),
              "c:\\tmp\\…\\one_night_with_cash.mid");
    EXPECT_EQ(forms::elidedPath(music, metrics, width("…\\one_night_with_cash.mid")).toStdString(),
              "…\\one_night_with_cash.mid");
    // Narrower than the name: the name alone, cut in its middle, within the width.
    const QString narrow = forms::elidedPath(kLong, metrics, width("bell.wav") - 4);
    EXPECT_TRUE(narrow.contains(QChar(0x2026)));
    EXPECT_FALSE(narrow.contains(QLatin1Char('\\')));
    EXPECT_TRUE(narrow.endsWith(QLatin1Char('v')));
    EXPECT_LE(metrics.horizontalAdvance(narrow), width("bell.wav") - 4);
    EXPECT_EQ(forms::elidedPath(QStringLiteral("c:\\"), metrics, 200), QStringLiteral("c:\\"));
}

TEST(PathLabel, ShowsTheCutPathAndGivesItWholeToAScreenReaderAndAsATooltip)
{
    QWidget window;
    window.resize(400, 100);
    forms::PathLabel label(&window);
    label.setFont(QFont(QStringLiteral("Liberation Sans"), 8));
    label.setGeometry(10, 10, 169, 17);
    label.setText(kLong);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_TRUE(label.isCut());
    EXPECT_TRUE(label.shownText().endsWith(QStringLiteral("\\bell.wav")));
    EXPECT_EQ(label.text(), kLong);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&label)->text(QAccessible::Name), kLong);

    QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5), label.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&label, &tip);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(testsupport::shownToolTip(), kLong);

    label.setText(QStringLiteral("c:\\a.wav"));
    EXPECT_FALSE(label.isCut());
    QApplication::sendEvent(&label, &tip);
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); })) << "a path shown whole needs no tooltip";
}
