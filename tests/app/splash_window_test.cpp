/*
 * Checks the splash window's look, its controls, its refusal to close, and its handover to the
 * main window when its timer elapses. The fixture creates a splash for each test and afterwards
 * deletes it, along with any Form1 the test caused to load. The handover tests emit the timer's
 * signal themselves, so they need not wait out the interval. One of them watches, through an
 * application-wide event filter, what is shown and hidden and in which order; the other runs in a
 * child process, because there the program is expected to exit.
 */
#include <filesystem>
#include <fstream>
#include <iostream>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QListWidget>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "forms/error_boundary.h"
#include "shell/splash_window.h"
#include "test_control.h"
#include "designed_windows.h"
#include "window_checks.h"

namespace {

QWidget* loadedWindow(const char* name)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String(name)) return window;
    return nullptr;
}

// Fires the splash timer now, as its elapsing would.
void fireTimer(QWidget& splash)
{
    // The search is recursive, so it finds the timer inside fraMainFrame. A failed assertion
    // returns from this helper only; the calling test goes on.
    auto* timer = splash.findChild<QTimer*>(QStringLiteral("Timer1"));
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
}

class SplashTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The QPointer is null once the splash has been destroyed, and loadedWindow gives null
        // when there is no Form1. Deleting null does nothing, so neither case needs a check.
        delete splash.data();
        delete loadedWindow("Form1");
    }

    QWidget& frame() { return *splash->findChild<QGroupBox*>(QStringLiteral("fraMainFrame")); }

    QPointer<QWidget> splash = new frmSplash();
};

TEST_F(SplashTest, IsABorderlessFixedBlackWindowShownCentredOutsideTheTaskBar)
{
    EXPECT_EQ(splash->objectName(), QStringLiteral("frmSplash"));
    EXPECT_TRUE(splash->isWindow());
    EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(splash->windowType(), Qt::SplashScreen);
    EXPECT_TRUE(splash->windowTitle().isEmpty());

    const QSize client(pixels(7590), pixels(4710));
    EXPECT_EQ(splash->size(), client);
    EXPECT_EQ(splash->minimumSize(), client);
    EXPECT_EQ(splash->maximumSize(), client);

    EXPECT_EQ(splash->palette().color(QPalette::Window), QColor(0, 0, 0));
    EXPECT_TRUE(splash->autoFillBackground());

    EXPECT_TRUE(splash->isVisible()) << "Form_Load shows it";
    // One pixel of rounding is allowed: an offset of (1, 0) has length 1 and passes, while (1, 1)
    // has length 2 and fails.
    const QPoint offCentre = splash->frameGeometry().center() - splash->screen()->geometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 1);
}

TEST_F(SplashTest, HoldsEveryControlInTheFrameInTheDesignedOrder)
{
    EXPECT_EQ(namedChildren(*splash), std::vector<std::string>{"fraMainFrame"});
    std::vector<std::string> expected = namesOf(kSplashFrameControls);
    // The timer is a child of the frame too, so its name goes in at index 1, behind the first
    // control. The table must not be empty, or that position would not exist.
    expected.insert(expected.begin() + 1, "Timer1");
    EXPECT_EQ(namedChildren(frame()), expected);
    checkControl(*splash, kSplashMainFrame);
}

TEST_F(SplashTest, TimerCountsFiveSecondsFromCreation)
{
    const auto* timer = frame().findChild<QTimer*>(QStringLiteral("Timer1"), Qt::FindDirectChildrenOnly);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 5000);
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(timer->isSingleShot()) << "it elapses once: the splash is unloaded then";
    EXPECT_EQ(timer->timerType(), Qt::PreciseTimer) << "a coarse timer may elapse a quarter second early";
}

TEST_F(SplashTest, RefusesToBeClosedByTheUser)
{
    // A close event starts out accepted, so isAccepted() turns false only if the splash ignores
    // it.
    QCloseEvent request;
    QApplication::sendEvent(splash, &request);
    EXPECT_FALSE(request.isAccepted());
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(loadedWindow("Form1"), nullptr);
}

class SplashControlTest : public SplashTest, public ::testing::WithParamInterface<ControlSpec> {};

TEST_P(SplashControlTest, HasItsDesignedSettings) { checkControl(frame(), GetParam()); }

INSTANTIATE_TEST_SUITE_P(Frame, SplashControlTest, ::testing::ValuesIn(kSplashFrameControls),
                         [](const auto& info) { return std::string(info.param.name); });

// Watches the two windows appear and go, and makes a file that only a listing made after all of
// Form1's lists were created can show: the file list lists its directory when it is created,
// and Form_Load lists it again.
class StartupRecorder : public QObject {
public:
    // A filter on the application sees a widget's events before the widget does; eventFilter
    // returns false throughout, so every event still arrives.
    explicit StartupRecorder(std::filesystem::path probe) : probe_(std::move(probe)) { qApp->installEventFilter(this); }
    ~StartupRecorder() override
    {
        qApp->removeEventFilter(this);
        std::filesystem::remove(probe_);
    }

    std::vector<std::string> events;
    QStringList filesWhenShown;
    bool splashVisibleWhenShown = false;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(object);
        if (!widget) return false;
        const QString name = widget->objectName();
        // The lookup goes by name, so this waits for the first child added to Form1 once Filelist
        // can be found. probeMade_ keeps it to one file.
        if (event->type() == QEvent::ChildAdded && name == QLatin1String("Form1") && !probeMade_ &&
            widget->findChild<QObject*>(QStringLiteral("Filelist"), Qt::FindDirectChildrenOnly)) {
            std::ofstream(probe_) << "probe";
            probeMade_ = true;
        }
        // Child widgets get show and hide events as well; only those of windows are recorded.
        if (!widget->isWindow() || (event->type() != QEvent::Show && event->type() != QEvent::Hide)) return false;
        events.push_back(name.toStdString() + (event->type() == QEvent::Show ? " shown" : " hidden"));
        if (name == QLatin1String("Form1") && event->type() == QEvent::Show) {
            const auto* files = widget->findChild<QListWidget*>(QStringLiteral("Filelist"));
            for (int row = 0; files && row < files->count(); ++row) filesWhenShown << files->item(row)->text();
            const QWidget* splash = loadedWindow("frmSplash");
            splashVisibleWhenShown = splash && splash->isVisible();
        }
        return false;
    }

private:
    std::filesystem::path probe_;
    bool probeMade_ = false;
};

TEST_F(SplashTest, TimerLoadsAndShowsTheMainWindowThenUnloadsTheSplash)
{
    const std::string probeName = "probe.mmmmmkjkbhbhbhlbhl";
    // Created after the fixture's splash, so the splash's own showing is not among the events. It
    // is destroyed before TearDown, which therefore adds none.
    StartupRecorder recorder(std::filesystem::current_path() / probeName);

    fireTimer(*splash);

    EXPECT_EQ(recorder.events, (std::vector<std::string>{"Form1 shown", "frmSplash hidden"}));
    EXPECT_EQ(recorder.filesWhenShown, QStringList{QString::fromStdString(probeName)})
        << "Form_Load had not listed the directory again before the window was shown";
    EXPECT_TRUE(recorder.splashVisibleWhenShown);

    // No event loop runs here, so a deletion the splash has posted for itself takes place only
    // when delivered explicitly.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(splash.isNull()) << "the splash and its timer are unloaded";
    QWidget* mainWindow = loadedWindow("Form1");
    ASSERT_NE(mainWindow, nullptr);
    EXPECT_TRUE(mainWindow->isVisible());
}

// Prints reports where a death test can read them.
class StderrReporter : public forms::ErrorReporter {
public:
    StderrReporter() { forms::setErrorReporter(this); }
    ~StderrReporter() override { forms::setErrorReporter(nullptr); }
    void report(const automation::RuntimeError& error) override { std::cerr << forms::reportText(error) << std::endl; }
};

TEST(SplashDeathTest, AMainWindowThatCannotBeCreatedIsReportedAndEndsTheProgram)
{
    // The statement runs in a child process, so the cleared flag and the undeleted splash do not
    // reach other tests.
    EXPECT_EXIT(
        {
            StderrReporter reporter;
            TestMediaControl::available = false;
            auto* splash = new frmSplash();
            fireTimer(*splash);
        },
        ::testing::ExitedWithCode(1), "Run-time error '429':");
}

}  // namespace
