#pragma once
// Feedback while the window waits for an answer that may be slow to come or never come (a
// folder, a file or a picture on a file system that crawls or stalls): kBusyAfter after the
// wait began the pointer shows busy over the widget that waits; kReportAfter after it began,
// with nothing heard, the user is told through the error report that what it waits for is not
// answering (error 71, Disk not ready: "d:\music is not answering"). The wait goes on after the
// report, and the user may go elsewhere all the while. A wait started in place of another starts
// afresh: the pointer goes back as it was, and both steps count from the new start.
//
// The still-wanted check: at either step a wait whose stillWanted(what) is false ends by itself
// (the pointer goes back, nothing is reported). A caller that ends its waits itself whenever
// the user leaves what they wait for gives no check.
//
// The timers are children named objectName + "BusyTimer" and objectName + "ReportTimer", single
// shot, so that a test checks their intervals and fires them instead of waiting. UI thread only.

#include <chrono>
#include <functional>
#include <string>

#include <QObject>

#include "platform_export.h"

class QTimer;
class QWidget;

namespace forms {

class PLATFORM_EXPORT AnswerWait : public QObject {
public:
    static constexpr std::chrono::milliseconds kBusyAfter{150};
    static constexpr std::chrono::milliseconds kReportAfter{2000};

    // waiting shows the pointer and owns the wait.
    AnswerWait(QWidget* waiting, const QString& objectName, std::function<bool(const std::string&)> stillWanted = {});

    // Waits for what (named in the report), in place of whatever it waited for.
    void start(const std::string& what);
    // Part of the answer has come: what it waits for answers, slowly, and is not reported; the
    // pointer stays as it is until stop().
    void heard();
    // The answer came, or the user left it: the pointer is as it was.
    void stop();
    // What it waits for; "" when it does not.
    const std::string& waitingFor() const { return what_; }

private:
    // Whether it still waits for what the user wants; stops where not.
    bool goesOn();
    void showBusy();
    void report();

    QWidget* waiting_;
    std::function<bool(const std::string&)> stillWanted_;
    QTimer* busy_;
    QTimer* report_;
    std::string what_;
    bool heard_ = false;
    bool busyShown_ = false;
};

}  // namespace forms
