#include "forms/answer_wait.h"

#include <utility>

#include <QTimer>
#include <QWidget>

#include "automation/runtime_error.h"
#include "forms/error_boundary.h"

namespace forms {

namespace {

QTimer* singleShot(QObject* parent, const QString& name, std::chrono::milliseconds after)
{
    auto* timer = new QTimer(parent);
    timer->setObjectName(name);
    timer->setSingleShot(true);
    timer->setInterval(after);
    return timer;
}

}  // namespace

AnswerWait::AnswerWait(QWidget* waiting, const QString& objectName, std::function<bool(const std::string&)> stillWanted)
    : QObject(waiting),
      waiting_(waiting),
      stillWanted_(std::move(stillWanted)),
      busy_(singleShot(this, objectName + QStringLiteral("BusyTimer"), kBusyAfter)),
      report_(singleShot(this, objectName + QStringLiteral("ReportTimer"), kReportAfter))
{
    connect(busy_, &QTimer::timeout, this, &AnswerWait::showBusy);
    connect(report_, &QTimer::timeout, this, &AnswerWait::report);
}

AnswerWait::~AnswerWait() = default;

void AnswerWait::start(const std::string& what)
{
    stop();
    what_ = what;
    busy_->start();
    report_->start();
}

void AnswerWait::heard() { heard_ = true; }

void AnswerWait::stop()
{
    what_.clear();
    heard_ = false;
    busy_->stop();
    report_->stop();
    // Only a pointer of its own: another wait over the same widget may show one still.
    if (std::exchange(busyShown_, false)) waiting_->unsetCursor();
}

bool AnswerWait::goesOn()
{
    if (!what_.empty() && (!stillWanted_ || stillWanted_(what_))) return true;
    stop();
    return false;
}

void AnswerWait::showBusy()
{
    if (!goesOn()) return;
    busyShown_ = true;
    waiting_->setCursor(Qt::BusyCursor);
}

void AnswerWait::report()
{
    if (!goesOn() || heard_) return;
    // Reported as any failing procedure is, each wait's reports its own; the wait goes on, and
    // the answer is taken when it comes unless the user has gone elsewhere by then.
    runEventProcedure(
        this, [&] { throw automation::RuntimeError(automation::err::DiskNotReady, what_ + " is not answering"); });
}

}  // namespace forms
