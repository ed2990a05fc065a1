#pragma once
// Feedback while the window waits for an answer that may be slow to come or never come (a
// file on a file system that crawls or stalls): after kBusyAfterMs the pointer shows busy over
// the control that waits; after kReportAfterMs the user is told, through the error report,
// that what it waits for is not answering. The user may go elsewhere all the while; the wait
// ends by itself at either step where what it waits for is no longer wanted. UI thread only.

#include <functional>
#include <string>

#include <QObject>

class QTimer;
class QWidget;

class AnswerWait : public QObject {
public:
    static constexpr int kBusyAfterMs = 150;
    static constexpr int kReportAfterMs = 2000;

    // stillWanted(what) says whether the user still waits for what. The timers are children
    // named objectName + "BusyTimer" and objectName + "ReportTimer".
    AnswerWait(QWidget* waiting, const QString& objectName, std::function<bool(const std::string&)> stillWanted);

    // Waits for what (named in the report), in place of whatever it waited for.
    void start(const std::string& what);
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
};
