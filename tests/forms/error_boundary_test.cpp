#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "forms/error_boundary.h"
#include "recording_reporter.h"

using automation::RuntimeError;

TEST(ErrorReport, Text)
{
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
    EXPECT_FALSE(forms::runEventProcedure([&] {
        throw RuntimeError(68);
        ranOn = true;
    }));
    EXPECT_FALSE(ranOn);
    ASSERT_EQ(reporter.numbers(), std::vector<int>{68});
    EXPECT_EQ(reporter.reports[0].description(), "Device unavailable");

    bool ran = false;
    EXPECT_TRUE(forms::runEventProcedure([&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(reporter.reports.size(), 1u);
}

TEST(ErrorBoundary, OtherExceptionsAreInternalErrors)
{
    RecordingReporter reporter;
    EXPECT_FALSE(forms::runEventProcedure([] { throw std::length_error("vector too long"); }));
    ASSERT_EQ(reporter.numbers(), std::vector<int>{51});
    EXPECT_NE(reporter.reports[0].description().find("Internal error"), std::string::npos);
    EXPECT_NE(reporter.reports[0].description().find("vector too long"), std::string::npos);
}

TEST(ErrorBoundary, ReportersNest)
{
    RecordingReporter outer;
    {
        RecordingReporter inner;
        forms::runEventProcedure([] { throw RuntimeError(5); });
        EXPECT_EQ(inner.numbers(), std::vector<int>{5});
    }
    forms::runEventProcedure([] { throw RuntimeError(6); });
    EXPECT_EQ(outer.numbers(), std::vector<int>{6});
}

TEST(ErrorBoundary, DefaultReportIsACriticalMessageBoxWithTheTitle)
{
    forms::setReportTitle("Brelmark Mellorin 1.0");
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The box is modal: look at it from inside its own event loop, then close it.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->accept();
    });
    EXPECT_FALSE(forms::runEventProcedure([] { throw RuntimeError(53); }));
    EXPECT_EQ(title, QStringLiteral("Brelmark Mellorin 1.0"));
    EXPECT_EQ(text, QStringLiteral("Run-time error '53':\n\nFile not found"));
    EXPECT_EQ(icon, QMessageBox::Critical);
    forms::setReportTitle("Mellorin");
}

namespace {
class StderrReporter : public forms::ErrorReporter {
public:
    void report(const RuntimeError& error) override { std::fprintf(stderr, "%s\n", forms::reportText(error).c_str()); }
};
}  // namespace

TEST(ErrorBoundaryDeathTest, StartUpFailureReportsAndExitsWithStatus1)
{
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
