/*
 * Each wait runs two single-shot timers side by side, one leading to the busy cursor and the other
 * to the error report. Both handlers pass through goesOn first, which asks stillWanted_ about the
 * text in what_ and ends the wait on a refusal. An empty what_ is the mark of no wait.
 */
#include "playback/answer_wait.h"

#include <QTimer>
#include <QWidget>

#include "automation/runtime_error.h"
#include "forms/error_boundary.h"

namespace {

QTimer* singleShot(QObject* parent, const QString& name, int ms)
{
    auto* timer = new QTimer(parent);
    timer->setObjectName(name);
    timer->setSingleShot(true);
    timer->setInterval(ms);
    return timer;
}

}  // namespace

AnswerWait::AnswerWait(QWidget* waiting, const QString& objectName, std::function<bool(const std::string&)> stillWanted)
    : QObject(waiting), waiting_(waiting), stillWanted_(std::move(stillWanted)),
      busy_(singleShot(this, objectName + QStringLiteral("BusyTimer"), kBusyAfterMs)),
      report_(singleShot(this, objectName + QStringLiteral("ReportTimer"), kReportAfterMs))
{
    connect(busy_, &QTimer::timeout, this, &AnswerWait::showBusy);
    connect(report_, &QTimer::timeout, this, &AnswerWait::report);
}

void AnswerWait::start(const std::string& what)
{
    // Starting a running QTimer begins its interval anew: a second start 100 ms after the first
    // shows busy at 250 ms, not 150.
    what_ = what;
    busy_->start();
    report_->start();
}

void AnswerWait::stop()
{
    what_.clear();
    busy_->stop();
    report_->stop();
    waiting_->unsetCursor();
}

bool AnswerWait::goesOn()
{
    // The empty test comes first, so stillWanted_ is not asked about an empty text.
    if (!what_.empty() && stillWanted_(what_)) return true;
    stop();
    return false;
}

void AnswerWait::showBusy()
{
    if (!goesOn()) return;
    waiting_->setCursor(Qt::BusyCursor);
}

void AnswerWait::report()
{
    if (!goesOn()) return;
    // Reported as any failing procedure is; the wait goes on, and the answer is taken when it
    // comes unless the user has gone elsewhere by then.
    forms::runEventProcedure(this,
        [&] { throw automation::RuntimeError(automation::err::DiskNotReady, what_ + " is not answering"); });
}
