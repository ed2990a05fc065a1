/*
 * Checks how an error thrown in an event procedure becomes a report to the user. runEventProcedure
 * takes a key and a procedure: if the procedure throws, the installed reporter is given a
 * RuntimeError and the call returns false, otherwise it returns true. While a report for a key is
 * open, further failures under that key go unreported. The reporter is a shared setting, so a test
 * that needs its own installs it for a scope, after which the earlier one is back. runOrExit
 * serves start-up, where a failure is reported and ends the process.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "forms/error_boundary.h"
#include "recording_reporter.h"

using automation::RuntimeError;

TEST(ErrorReport, Text)
{
    // The first two errors give only a number, which supplies the text; the third brings a
    // description that takes its place.
    const struct {
        RuntimeError error;
        const char* text;
    } cases[] = {
        {RuntimeError(53), "Run-time error '53':\n\nFile not found"},
        {RuntimeError(76), "Run-time error '76':\n\nPath not found"},
        {RuntimeError(429, "ActiveX component can't create object: Lorrowin.MCIWnd"),
         "Run-time error '429':\n\nActiveX component can't create object: Lorrowin.MCIWnd"},
    };
    for (const auto& c : cases) EXPECT_EQ(forms::reportText(c.error), c.text);
}

TEST(ErrorBoundary, AbandonsTheProcedureAndReportsOnce)
{
    RecordingReporter reporter;
    bool ranOn = false;
    EXPECT_FALSE(forms::runEventProcedure(&ranOn, [&] {
        throw RuntimeError(68);
        // Stands after the throw, so ranOn would become true only if the procedure carried on past
        // its error.
        ranOn = true;
    }));
    EXPECT_FALSE(ranOn);
    ASSERT_EQ(reporter.numbers(), std::vector<int>{68});
    EXPECT_EQ(reporter.reports[0].description(), "Device unavailable");

    bool ran = false;
    // The key is the one that failed above: a closed report leaves it free to run again.
    EXPECT_TRUE(forms::runEventProcedure(&ranOn, [&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(reporter.reports.size(), 1u);
}

TEST(ErrorBoundary, AnythingElseThrownIsAnInternalError)
{
    RecordingReporter reporter;
    int key = 0;
    EXPECT_FALSE(forms::runEventProcedure(&key, [] { throw std::length_error("vector too long"); }));
    // An int has no what() to quote, so its description below is the bare "Internal error".
    EXPECT_FALSE(forms::runEventProcedure(&key, [] { throw 42; }));
    EXPECT_FALSE(forms::runEventProcedure(&key, [] { throw "a text"; }));
    ASSERT_EQ(reporter.numbers(), (std::vector<int>{51, 51, 51}));
    EXPECT_EQ(reporter.reports[0].description(), "Internal error: vector too long");
    EXPECT_EQ(reporter.reports[1].description(), "Internal error");
}

namespace {

// While it reports, runs what its box's event loop would: further events, which may fail again.
class ReporterRunningEvents : public forms::ErrorReporter {
public:
    // Keeps the reporter it displaces for the destructor to put back, so nested reporters must go
    // in reverse order of their making.
    ReporterRunningEvents() : previous_(forms::setErrorReporter(this)) {}
    ~ReporterRunningEvents() override { forms::setErrorReporter(previous_); }

    void report(const RuntimeError& error) override
    {
        // Recorded before the events run, so an outer report's number precedes those opened under
        // it.
        reports.push_back(error.number());
        if (reports.size() > 10) return;  // a boundary that stacks reports would go on for ever
        for (const auto& event : eventsWhileOpen) event();
    }

    std::vector<std::function<void()>> eventsWhileOpen;
    std::vector<int> reports;

private:
    forms::ErrorReporter* previous_;
};

}  // namespace

TEST(ErrorBoundary, AProcedureThatFailsAgainWhileItsReportIsOpenIsReportedOnce)
{
    ReporterRunningEvents reporter;
    // Only the addresses of these two matter: they are the keys that tell the procedures apart.
    int positionChange = 0, click = 0;
    int positionRuns = 0;
    const auto failingPositionChange = [&] {
        return forms::runEventProcedure(&positionChange, [&] {
            ++positionRuns;
            throw RuntimeError(51, "Internal error: filesystem error");
        });
    };
    // Three position changes under the open report, and a click of another control that fails.
    reporter.eventsWhileOpen = {failingPositionChange, failingPositionChange, failingPositionChange,
                                [&] { forms::runEventProcedure(&click, [] { throw RuntimeError(53); }); }};
    EXPECT_FALSE(failingPositionChange());
    // One run opens report 51, whose events add three (4); the click then opens report 53, whose
    // events add three more (7). The click repeated there fails silently, its own report being
    // open.
    EXPECT_EQ(positionRuns, 7) << "the procedure still runs under each open report";
    // The click's own report opens once, under which the position changes fail silently.
    EXPECT_EQ(reporter.reports, (std::vector<int>{51, 53}));

    // Once the report is closed, the next failure is reported again.
    reporter.eventsWhileOpen.clear();
    EXPECT_FALSE(failingPositionChange());
    EXPECT_EQ(reporter.reports, (std::vector<int>{51, 53, 51}));
}

TEST(ErrorBoundary, ReportersNest)
{
    RecordingReporter outer;
    {
        RecordingReporter inner;
        forms::runEventProcedure(&inner, [] { throw RuntimeError(5); });
        EXPECT_EQ(inner.numbers(), std::vector<int>{5});
    }
    // The inner reporter is gone by now, so 6 reaches the outer one, which never saw 5.
    forms::runEventProcedure(&outer, [] { throw RuntimeError(6); });
    EXPECT_EQ(outer.numbers(), std::vector<int>{6});
}

TEST(ErrorBoundary, DefaultReportIsACriticalMessageBoxWithTheTitle)
{
    const QString before = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Brelmark Mellorin 1.0"));
    QString title, text;
    // Starts, like the icon, at a value other than the one expected, so a box never looked at
    // fails the checks.
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The box is modal: look at it from inside its own event loop, then close it.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        format = box->textFormat();
        icon = box->icon();
        // Ends the box's event loop; until then runEventProcedure does not return.
        box->accept();
    });
    int key = 0;
    // The tag would be taken as markup if the box guessed the text's format.
    EXPECT_FALSE(forms::runEventProcedure(&key, [] { throw RuntimeError(53, "File not found: <b>B.wav"); }));
    EXPECT_EQ(title, QStringLiteral("Brelmark Mellorin 1.0"));
    EXPECT_EQ(text, QStringLiteral("Run-time error '53':\n\nFile not found: <b>B.wav"));
    EXPECT_EQ(format, Qt::PlainText) << "a description holds names from outside";
    EXPECT_EQ(icon, QMessageBox::Critical);
    QGuiApplication::setApplicationDisplayName(before);
}

namespace {
// Writes to stderr because that is where EXPECT_EXIT looks for the expected message.
class StderrReporter : public forms::ErrorReporter {
public:
    void report(const RuntimeError& error) override { std::fprintf(stderr, "%s\n", forms::reportText(error).c_str()); }
};
}  // namespace

TEST(ErrorBoundaryDeathTest, StartUpFailureReportsAndExitsWithStatus1)
{
    // The block runs in a child process, so its reporter needs no putting back here. Should
    // runOrExit return, exit(0) gives the wrong status and the test fails.
    EXPECT_EXIT(
        {
            StderrReporter reporter;
            forms::setErrorReporter(&reporter);
            forms::runOrExit([] { throw RuntimeError(429); });
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "Run-time error '429':");

    bool created = false;
    forms::runOrExit([&] { created = true; });
    EXPECT_TRUE(created);
}
